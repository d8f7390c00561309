// The shape of every call into a reader library: refuse an unresolved
// function with its not-loaded code, then call it through the binding rule
// with the reader binding's environment.
#pragma once

#include <cstdint>

#include "binding/library_call.h"
#include "readerdll/reader_dll.h"

namespace pelquin::readerdll {

using binding::CallOutcome;
using binding::WrapperLog;

// binding::LogSystemError through the reader binding's environment.
inline void LogSystemError(const WrapperLog& log, int32_t shown_result, int system_error) {
  binding::LogSystemError(BindingEnv(), log, shown_result, system_error);
}

// InvokeEntryWith through the reader binding's environment.
template <typename Signature, typename... Args>
CallOutcome InvokeEntry(void* entry, Args... args) {
  return binding::InvokeEntryWith<Signature>(BindingEnv(), entry, args...);
}

// The whole wrapper shape for a function whose result is logged as it comes:
// its not-loaded code when unresolved, else the library's result (unmapped).
template <typename Signature, typename... Args>
int32_t CallLibrary(Function function, const WrapperLog& log, Args... args) {
  void* entry = Entry(function);
  if (entry == nullptr) return NotLoadedCode(function);
  CallOutcome outcome = InvokeEntry<Signature>(entry, args...);
  LogSystemError(log, outcome.result, outcome.system_error);
  return outcome.result;
}

// The maker's functions report 0 for success where the service speaks of 0x90.
inline int32_t ZeroAsSuccess(int32_t result) { return result == 0 ? kSuccess : result; }

}  // namespace pelquin::readerdll
