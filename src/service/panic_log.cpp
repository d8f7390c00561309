#include "service/panic_log.h"

#include "platform/env.h"
#include "service/app_paths.h"
#include "service/logger.h"

namespace pelquin::service {

void InitPanicFile() {
  auto* env = platform::Env::Default();
  createFile("./logs/");
  Log("init panic file in windows mode");
  platform::Status s = env->RedirectStderrToFile("./logs/panic.log");
  if (!s.ok()) env->WriteOriginalStderr(s.message + "\n");
  // Crash reports go where standard error now points.
  env->InstallCrashReport();
}

}  // namespace pelquin::service
