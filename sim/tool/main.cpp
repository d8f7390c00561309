// pelquin-sim: sets what the stand-in devices see (reader, card, security
// module, injected failures) and shows what they recorded.
#include <string>
#include <vector>

#include "platform/env.h"
#include "sim/core/sim_state.h"
#include "sim/tool/commands.h"

int main(int argc, char** argv) {
  using namespace pelquin;
  platform::Env* env = platform::Env::Default();
  std::vector<std::string> args(argv + 1, argv + argc);
  sim::SimState state(env, sim::SimState::DefaultFolder(env));
  sim::CommandResult result = sim::RunCommand(args, state, env);
  if (!result.output.empty()) env->WriteStdout(result.output);
  if (!result.error.empty()) env->WriteOriginalStderr(result.error);
  return result.exit_code;
}
