// A call into a device family's library on that family's thread (see
// DeviceThread): the reader libraries are one family, the fingerprint
// scanner's another, so a hung reader leaves the scanner working.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "binding/library_call.h"
#include "device/device_thread.h"
#include "platform/env.h"

namespace pelquin::device {

enum class Family { kReader, kScanner };

// What a caller of the family gets when its call found no answer, and the
// device the answer names.
int32_t NoAnswerCode(Family family);

// The thread of the live Devices for `family`; nullptr while none exists, and
// the call then runs on the caller's own thread.
DeviceThread* FamilyThread(Family family);

// Calls the resolved `entry` as a `Signature` on the family's thread, named
// `function` in log lines. Every pointer argument must point into what
// `keep` owns: the thread keeps it until the call returns, so a call that
// passes its deadline writes only into memory nobody else uses. When the
// call finds no answer, the outcome carries the family's NoAnswerCode and
// `answered` false, and the caller must not look at what `keep` owns.
template <typename Signature, typename... Args>
binding::CallOutcome CallOnFamilyThread(Family family, const char* function, platform::Env* env,
                                        std::shared_ptr<const void> keep, void* entry,
                                        Args... args) {
  DeviceThread* thread = FamilyThread(family);
  if (thread == nullptr) return binding::InvokeEntryWith<Signature>(env, entry, args...);
  auto outcome = std::make_shared<binding::CallOutcome>();
  DeviceThread::Outcome hop = thread->Call(function, [=] {
    (void)keep;
    *outcome = binding::InvokeEntryWith<Signature>(env, entry, args...);
  });
  if (hop != DeviceThread::Outcome::kReturned) return {NoAnswerCode(family), 0, false};
  return *outcome;
}

// As CallOnFamilyThread for arguments that are all plain values.
template <typename Signature, typename... Args>
binding::CallOutcome CallValuesOnFamilyThread(Family family, const char* function,
                                              platform::Env* env, void* entry, Args... args) {
  static_assert((!std::is_pointer_v<Args> && ...),
                "a pointer argument must point into memory the call keeps");
  return CallOnFamilyThread<Signature>(family, function, env, nullptr, entry, args...);
}

}  // namespace pelquin::device
