// The commands of `pelquin-sim`, the stand-in devices' control tool.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"
#include "sim/core/sim_state.h"

namespace pelquin::sim {

// What a command printed and how it ended.
struct CommandResult {
  int exit_code = 0;
  std::string output;  // for standard output
  std::string error;   // one line for standard error when exit_code != 0
};

// Runs one command (the arguments after the program name) against `state`;
// files named by the command are read through `env`.
CommandResult RunCommand(const std::vector<std::string>& args, SimState& state, platform::Env* env);

// The usage text.
std::string Usage();

}  // namespace pelquin::sim
