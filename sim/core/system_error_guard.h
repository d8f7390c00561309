// Keeps the stand-ins' own bookkeeping (state files read, folders made,
// files replaced, texts converted) from leaving a system error behind: the
// service clears the thread's last error before each library call and logs
// any error it finds afterwards, and none of that bookkeeping is a failure
// of the device.
#pragma once

#include "platform/env.h"

namespace pelquin::sim {

// Leaves the thread's last system error clear when it ends. Whatever the
// library did before it was made (converting its arguments, say) is cleared
// as well.
class SystemErrorGuard {
 public:
  SystemErrorGuard() = default;
  ~SystemErrorGuard() { platform::Env::Default()->ClearLastError(); }
  SystemErrorGuard(const SystemErrorGuard&) = delete;
  SystemErrorGuard& operator=(const SystemErrorGuard&) = delete;
};

}  // namespace pelquin::sim
