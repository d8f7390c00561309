// `pelquin-sim m1 ...`: place an M1 card from a fixture or blank, remove it,
// show its blocks.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"
#include "sim/core/sim_state.h"
#include "sim/tool/commands.h"

namespace pelquin::sim {

// `args` starts with "m1".
CommandResult RunM1Command(const std::vector<std::string>& args, SimState& state, platform::Env* env);

}  // namespace pelquin::sim
