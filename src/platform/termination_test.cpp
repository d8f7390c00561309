#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "platform/env.h"
#include "platform/termination_wake.h"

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

// The desktop's watch waits with no timeout: a wake ends the wait whether
// it comes before the wait or during it, and leaves no request behind for
// the next wait.
TEST(TerminationTest, WakeEndsAWaitWithNoTimeout) {
  Env* env = Env::Default();
  env->BlockTerminationSignals();
  for (bool wake_during_wait : {false, true}) {
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
      env->WaitForTerminationSignal();
      returned = true;
    });
    if (wake_during_wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WakeTerminationWaiter(waiter);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool woken = returned.load();
    if (!woken) {
      // Ended the way a request from outside ends it, so the test fails
      // rather than hangs.
#ifdef _WIN32
      AskThisProcessToClose();
#else
      kill(getpid(), SIGTERM);
#endif
    }
    waiter.join();
    EXPECT_TRUE(woken) << (wake_during_wait ? "woken during the wait" : "woken before it");
    EXPECT_FALSE(env->WaitForTerminationSignal(50)) << "the wake was left as a request";
  }
}

#ifdef _WIN32
BOOL CALLBACK FindTerminationWindow(HWND window, LPARAM found) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (owner == GetCurrentProcessId() && std::wstring(name) == L"MorvencaTerminationRequest") {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// Windows ends the process as soon as WM_ENDSESSION has been answered: the
// answer waits until the process says its shutdown is done.
TEST(TerminationTest, TheSessionsEndWaitsForTheShutdown) {
  Env* env = Env::Default();
  ASSERT_TRUE(env->BlockTerminationSignals().ok());
  HWND window = nullptr;
  EnumWindows(FindTerminationWindow, reinterpret_cast<LPARAM>(&window));
  ASSERT_NE(window, nullptr);

  std::atomic<bool> finished{false};
  std::thread shutdown([&] {
    if (!env->WaitForTerminationSignal(10000)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    finished = true;
    env->ShutdownFinished();
  });
  EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(finished) << "answered before the shutdown was done";
  shutdown.join();
  env->WaitForTerminationSignal(0);  // the second of the two requests
}
#endif

}  // namespace
}  // namespace pelquin::platform
