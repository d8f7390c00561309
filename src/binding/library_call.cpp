/*
 * Logs the system error left by a library call, unless the wrapper has no label or its filter
 * drops the error.
 */
#include "binding/library_call.h"

#include <cstdio>
#include <string>

#include "service/logger.h"

namespace pelquin::binding {

namespace {

// Strips any mix of CR and LF, so that the log entry ends in just the one line break added there.
std::string WithoutTrailingLineBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

void LogSystemError(platform::Env* env, const WrapperLog& log, int32_t shown_result,
                    int system_error) {
  if (log.label == nullptr || system_error == 0) return;
  if (log.filtered && env->IsIoPending(system_error)) return;
  std::string text = WithoutTrailingLineBreaks(env->ErrorText(system_error));
  char result[16];
  // A negative result is shown as its 32-bit pattern, -1 as ffffffff.
  std::snprintf(result, sizeof result, "%x", static_cast<uint32_t>(shown_result));
  service::Log(std::string(log.label) + log.gap + "返回结果为:0x" + result + " 错误为:" + text + "\n");
}

}  // namespace pelquin::binding
