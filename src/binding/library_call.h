// The one shape of every call into a maker's library: clear the thread's last
// system error, call, read the error right after, and log it under the
// wrapper's label. Each binding refuses its own unresolved functions first.
#pragma once

#include <cstdint>
#include <string_view>

#include "binding/library_calling_convention.h"
#include "platform/env.h"

namespace pelquin::binding {

// How a wrapper logs a system error left by its call. Without a label it
// never logs. A filtered wrapper stays silent when the error only says that
// an I/O operation is still pending.
struct WrapperLog {
  const char* label = nullptr;
  bool filtered = false;
  const char* gap = "  ";  // between the label and "返回结果为"
};

// The library's own result and the thread's last system error after the call.
// `answered` is false for a call that found no answer in time: `result` is
// then the service's own code for that.
struct CallOutcome {
  int32_t result = 0;
  int system_error = 0;
  bool answered = true;
};

// Writes "<label><gap>返回结果为:0x<shown result> 错误为:<error text>" when
// `system_error` is not 0 and the wrapper's filter does not drop it; the
// error text comes from `env`.
void LogSystemError(platform::Env* env, const WrapperLog& log, int32_t shown_result,
                    int system_error);

// Calls the resolved `entry` as a function of type `Signature` (for example
// int32_t(int32_t, uint8_t*, int32_t)) in the libraries' calling convention,
// with the last system error of `env` cleared before and read after.
template <typename Signature, typename... Args>
CallOutcome InvokeEntryWith(platform::Env* env, void* entry, Args... args) {
  auto* function = reinterpret_cast<LibraryFunction<Signature>*>(entry);
  env->ClearLastError();
  CallOutcome outcome;
  outcome.result = function(args...);
  outcome.system_error = env->LastError();
  return outcome;
}

}  // namespace pelquin::binding
