#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "platform/env.h"

namespace pelquin::platform {
namespace {

#ifdef _WIN32
BOOL CALLBACK AskToClose(HWND window, LPARAM found) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == GetCurrentProcessId() && PostMessageW(window, WM_CLOSE, 0, 0)) {
    *reinterpret_cast<bool*>(found) = true;
  }
  return TRUE;
}

// What "end task" and taskkill do: a close request to each top-level window
// of the process. false when it has none.
bool AskThisProcessToClose() {
  bool found = false;
  EnumWindows(AskToClose, reinterpret_cast<LPARAM>(&found));
  return found;
}
#endif

// One request to terminate ends one wait, also one that comes from another
// thread while the waiting thread waits.
TEST(TerminationTest, RequestEndsTheWaitOnce) {
  Env* env = Env::Default();
  env->BlockTerminationSignals();
  std::atomic<bool> waiting{false};
  bool before = true, asked = false, after = true;
  std::thread waiter([&] {
    before = env->WaitForTerminationSignal(50);
    waiting = true;
    asked = env->WaitForTerminationSignal(3000);
    after = env->WaitForTerminationSignal(50);
  });
  while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
#ifdef _WIN32
  bool delivered = AskThisProcessToClose();
  waiter.join();
  if (!delivered) GTEST_SKIP() << "no window station here: only console events ask";
#else
  kill(getpid(), SIGTERM);
  waiter.join();
#endif
  EXPECT_FALSE(before) << "nobody asked yet";
  EXPECT_TRUE(asked);
  EXPECT_FALSE(after) << "the request was taken";
}

}  // namespace
}  // namespace pelquin::platform
