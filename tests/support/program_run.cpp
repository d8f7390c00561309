/*
 * Runs a child process to its end and gathers its exit code, standard output and standard error.
 * RunProgram and RunSimTool both go through RunToEnd, which reads output from the child directly
 * and errors from a file that it removes afterwards.
 */
#include "support/program_run.h"

#include <atomic>
#include <memory>

#include "platform/env.h"
#include "platform/executable_names.h"

namespace pelquin::testing {

namespace {

// Standard error of each run goes to a file of its own in one folder.
std::string NewStderrFile() {
  // The counter is atomic and the folder is made once per process, so runs on several threads get
  // different names.
  static std::atomic<int> runs{0};
  static const std::string folder = [] {
    std::string f;
    platform::Env::Default()->MakeTempFolder("pelquin-runs-", &f);
    return f;
  }();
  return platform::Env::Default()->JoinPath(folder, "stderr-" + std::to_string(++runs));
}

}  // namespace

ProgramRun RunToEnd(const std::vector<std::string>& argv) {
  auto* env = platform::Env::Default();
  ProgramRun run;
  const std::string error_file = NewStderrFile();
  std::unique_ptr<platform::ChildProcess> child;
  if (!env->StartProcess(argv, platform::ProcessOptions{"", error_file}, &child).ok()) return run;
  std::string chunk;
  while (child->Read(&chunk, 4096).ok() && !chunk.empty()) run.output += chunk;
  // Waiting comes after the output is drained, since a child blocked on a full pipe would never
  // exit. Errors go to a file for the same reason.
  if (!child->Wait(60000, &run.exit_code)) run.exit_code = -1;
  env->ReadFile(error_file, &run.error);
  env->RemoveFile(error_file);
  return run;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  ProgramRun run = RunToEnd(argv);
  if (output) *output = std::move(run.output);
  return run.exit_code;
}

std::string InstallDir() {
  std::string dir;
  platform::Env::Default()->GetVariable("PELQUIN_INSTALL_DIR", &dir);
  return dir;
}

ProgramRun RunSimTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{platform::Env::Default()->JoinPath(InstallDir(), platform::ExecutableFileName("pelquin-sim"))};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunToEnd(argv);
}

}  // namespace pelquin::testing
