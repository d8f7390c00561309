// Keeps the stand-ins' own bookkeeping (state files read, folders made,
// files replaced, texts converted) from leaving a system error behind: the
// service clears the thread's last error before each library call and logs
// any error it finds afterwards, and none of that bookkeeping is a failure
// of the device.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace pelquin::sim {

// Leaves the thread's last system error clear when it ends. Whatever the
// library did before it was made (converting its arguments, say) is cleared
// as well.
class SystemErrorGuard {
 public:
  SystemErrorGuard() = default;
  ~SystemErrorGuard() {
    platform::Env* env = platform::Env::Default();
    env->ClearLastError();
    if (missing_library_.empty()) return;
    // After the clearing: the one error the call is meant to leave is the
    // system's own for a load that fails, not a made-up number.
    std::unique_ptr<platform::DynamicLibrary> library;
    env->OpenLibrary(missing_library_, &library);
  }
  SystemErrorGuard(const SystemErrorGuard&) = delete;
  SystemErrorGuard& operator=(const SystemErrorGuard&) = delete;

  // At its end, instead of leaving no error, tries to load the library file
  // `path`, which must not exist, and leaves the error of that failure.
  void LeaveLoadErrorOf(std::string path) { missing_library_ = std::move(path); }

 private:
  std::string missing_library_;
};

}  // namespace pelquin::sim
