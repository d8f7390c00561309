// The reader libraries' load at start-up, on a thread of its own, so that
// the listeners open while the libraries load (with their own dependencies
// they take longer than the rest of start-up before the first answer).
// Nothing sees the load half done: while it runs, every look at the
// libraries' table (a call, its entry, whether a library is loaded) waits
// for it to end, also from the reader search, which asks the libraries
// without the reader lock.
#pragma once

#include <thread>

#include "platform/env.h"

namespace pelquin::readerdll {

class StartupLoad {
 public:
  // Runs LoadSdtApi, LoadQorDll and LoadWltRS, in this order, with `env`.
  explicit StartupLoad(platform::Env* env = platform::Env::Default());
  // Waits for the load to end.
  ~StartupLoad();
  StartupLoad(const StartupLoad&) = delete;
  StartupLoad& operator=(const StartupLoad&) = delete;

 private:
  std::thread thread_;
};

// Returns once no start-up load runs (at once when none does); the load's
// own thread never waits here.
void WaitForStartupLoad();

}  // namespace pelquin::readerdll
