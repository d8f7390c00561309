// Being asked to end. Windows has no termination signals; its nearest are
// console control events (Ctrl-C, Ctrl-Break, the console closing, log-off,
// shutdown) and messages to the program's top-level windows: a close request
// (what "end task" and taskkill send) and the session's end
// (WM_QUERYENDSESSION, WM_ENDSESSION). Each of them sets one event, which
// the waits below take. The window lives on a thread of this unit's own, so
// that the end of the session can be held there while the thread that was
// waiting runs the shutdown.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include "platform/termination_wake.h"
#include "platform/windows/crash_report_windows.h"
#include "platform/windows/env_windows.h"
#include "platform/windows/error_windows.h"

namespace pelquin::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"MorvencaTerminationRequest";

// How long the end of a session or a console's close is held for the
// shutdown (Windows gives a program about five seconds before it ends it).
constexpr DWORD kShutdownWaitMs = 5000;

// Auto-reset: one wait takes one request, as sigwait takes one signal.
HANDLE requested = nullptr;
// Manual-reset: set once the process has done what it does before ending.
HANDLE shutdown_finished = nullptr;

// The system ends the process as soon as the caller of this returns: the
// time spent here is the time the shutdown gets (the process ending ends
// this wait too).
void HoldUntilShutdownFinished() { WaitForSingleObject(shutdown_finished, kShutdownWaitMs); }

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: SetEvent(requested); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(requested);
      HoldUntilShutdownFinished();
      return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK TerminationWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      SetEvent(requested);
      return 0;  // the window stays: the service ends in its own time
    // The shutdown starts at the question already, for the time it takes.
    case WM_QUERYENDSESSION: SetEvent(requested); return TRUE;
    case WM_ENDSESSION:
      if (wparam) {
        SetEvent(requested);
        HoldUntilShutdownFinished();
      }
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A hidden top-level window on a thread of its own, for the close requests
// and the session's end; ended (and joined) when the process ends normally.
// Without one (no window station, as for a service without a desktop) only
// the console events are heard.
class TerminationWindow {
 public:
  // The error when the window could not be made.
  Status Start() {
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Status result;
    thread_ = std::thread([this, made, &result] {
      HWND window = MakeWindow(&result);
      thread_id_ = GetCurrentThreadId();
      SetEvent(made);  // `result` is not touched after this
      if (window == nullptr) return;
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      DestroyWindow(window);
    });
    WaitForSingleObject(made, INFINITE);
    CloseHandle(made);
    return result;
  }

  ~TerminationWindow() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  static HWND MakeWindow(Status* error) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = TerminationWindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    if (RegisterClassExW(&window_class) == 0) {
      *error = LastErrorStatus("RegisterClassExW");
      return nullptr;
    }
    // Top-level and never shown: message-only windows get no broadcasts
    // and are not found among a program's windows.
    HWND window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) *error = LastErrorStatus("CreateWindowExW");
    return window;
  }

  std::thread thread_;
  DWORD thread_id_ = 0;
};

Status Install() {
  static std::once_flag once;
  static Status window_status;
  std::call_once(once, [] {
    requested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    shutdown_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    static TerminationWindow window;
    window_status = window.Start();
  });
  return window_status;
}

bool WaitForRequest(DWORD timeout_ms) {
  Install();
  return WaitForSingleObject(requested, timeout_ms) == WAIT_OBJECT_0;
}

}  // namespace

// From here on a console control event no longer ends the process at once:
// it is recorded for WaitForTerminationSignal.
Status WindowsEnv::BlockTerminationSignals() {
  Status window = Install();
  if (!window.ok()) {
    window.message = "no window for requests to end (taskkill, log-off): " + window.message;
  }
  return window;
}

void WindowsEnv::WaitForTerminationSignal() { WaitForRequest(INFINITE); }

bool WindowsEnv::WaitForTerminationSignal(int timeout_ms) {
  return WaitForRequest(static_cast<DWORD>(std::max(timeout_ms, 0)));
}

void WindowsEnv::ShutdownFinished() {
  Install();
  SetEvent(shutdown_finished);
}

void WindowsEnv::InstallCrashReport() { InstallWindowsCrashReport(); }

// The request event is the process's only: whichever wait comes next takes
// it, which is the waiter's, the one wait of the process.
void WakeTerminationWaiter(std::thread& /*waiter*/) {
  Install();
  SetEvent(requested);
}

}  // namespace pelquin::platform
