// Keeps the stand-ins' own bookkeeping (state files read, folders made,
// files replaced) from leaving a system error behind for the caller: the
// service clears the thread's last error before each library call and logs
// any error it finds afterwards, so a call that worked must leave none.
#pragma once

#include "platform/env.h"

namespace pelquin::sim {

class SystemErrorGuard {
 public:
  SystemErrorGuard() : env_(platform::Env::Default()), error_on_entry_(env_->LastError()) {}
  // An error the caller had already left stands: only a clear error is put
  // back.
  ~SystemErrorGuard() {
    if (error_on_entry_ == 0) env_->ClearLastError();
  }
  SystemErrorGuard(const SystemErrorGuard&) = delete;
  SystemErrorGuard& operator=(const SystemErrorGuard&) = delete;

 private:
  platform::Env* env_;
  int error_on_entry_;
};

}  // namespace pelquin::sim
