// The shape of every call into a reader library: refuse an unresolved
// function with its not-loaded code, then call it through the binding rule
// with the reader binding's environment, on the reader family's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "binding/error_messages.h"
#include "binding/library_call.h"
#include "device/family_call.h"
#include "readerdll/reader_dll.h"

namespace pelquin::readerdll {

using binding::CallOutcome;
using binding::WrapperLog;

// binding::LogSystemError through the reader binding's environment.
inline void LogSystemError(const WrapperLog& log, int32_t shown_result, int system_error) {
  binding::LogSystemError(BindingEnv(), log, shown_result, system_error);
}

// Calls `function`'s resolved `entry` on the reader family's thread through
// the reader binding's environment. Every pointer argument points into what
// `keep` owns (see device::CallOnFamilyThread); when the reader does not
// answer, the outcome's result is its no-answer code.
template <typename Signature, typename... Args>
CallOutcome InvokeEntry(Function function, std::shared_ptr<const void> keep, void* entry,
                        Args... args) {
  return device::CallOnFamilyThread<Signature>(device::Family::kReader, FunctionName(function),
                                               BindingEnv(), std::move(keep), entry, args...);
}

// The whole wrapper shape for a function whose result is logged as it comes:
// its not-loaded code when unresolved, else the library's result (unmapped),
// or the reader's no-answer code. Pointer arguments point into `keep`.
template <typename Signature, typename... Args>
int32_t CallLibraryKeeping(Function function, const WrapperLog& log,
                           std::shared_ptr<const void> keep, Args... args) {
  void* entry = Entry(function);
  if (entry == nullptr) return NotLoadedCode(function);
  CallOutcome outcome = InvokeEntry<Signature>(function, std::move(keep), entry, args...);
  if (outcome.answered) LogSystemError(log, outcome.result, outcome.system_error);
  return outcome.result;
}

// CallLibraryKeeping for arguments that are all plain values.
template <typename Signature, typename... Args>
int32_t CallLibrary(Function function, const WrapperLog& log, Args... args) {
  static_assert((!std::is_pointer_v<Args> && ...),
                "a pointer argument must point into memory the call keeps");
  return CallLibraryKeeping<Signature>(function, log, nullptr, args...);
}

// Whether `code` says that the reader did not answer: the sequences stop
// there instead of trying the next step.
inline bool NoAnswer(int32_t code) { return code == binding::kReaderNoAnswer; }

// The maker's functions report 0 for success where the service speaks of 0x90.
inline int32_t ZeroAsSuccess(int32_t result) { return result == 0 ? kSuccess : result; }

}  // namespace pelquin::readerdll
