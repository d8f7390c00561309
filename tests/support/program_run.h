// Running programs from tests: any program to its end, and pelquin-sim of
// this build, the one way every test drives the stand-ins' control tool.
#pragma once

#include <string>
#include <vector>

namespace pelquin::testing {

struct ProgramRun {
  int exit_code = -1;  // -1 when it could not start or did not end within a minute
  std::string output;  // standard output
  std::string error;   // standard error
};

// Runs a program (no shell) to its end, waiting at most a minute.
ProgramRun RunToEnd(const std::vector<std::string>& argv);

// The exit code of RunToEnd, its standard output in *output (may be null).
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// The installed-layout folder of this build (PELQUIN_INSTALL_DIR).
std::string InstallDir();

// pelquin-sim of the installed folder with `args`, on the stand-in state
// folder that PELQUIN_SIM_DIR names.
ProgramRun RunSimTool(const std::vector<std::string>& args);

}  // namespace pelquin::testing
