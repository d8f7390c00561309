// Being asked to end. Windows has no termination signals; its nearest are
// console control events (Ctrl-C, Ctrl-Break, the console closing, log-off,
// shutdown) and a close request to the program's windows (what "end task"
// and taskkill send, and WM_QUERYENDSESSION when the session ends). Each of
// them sets one event, which the waits below take.
#include <windows.h>

#include <mutex>

#include "platform/windows/crash_report_windows.h"
#include "platform/windows/env_windows.h"

namespace pelquin::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"MorvencaTerminationRequest";

// Auto-reset: one wait takes one request, as sigwait takes one signal.
HANDLE requested = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: SetEvent(requested); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(requested);
      // The system ends the process as soon as this returns: the time
      // spent here is the time the service has to shut down (the system
      // allows about five seconds; the process ending ends this wait).
      Sleep(5000);
      return TRUE;
  }
  return FALSE;
}

void Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    requested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  });
}

LRESULT CALLBACK TerminationWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      SetEvent(requested);
      return 0;  // the window stays: the service ends in its own time
    case WM_QUERYENDSESSION: SetEvent(requested); return TRUE;
    case WM_ENDSESSION:
      if (wparam) SetEvent(requested);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A hidden top-level window of the waiting thread, for the close requests;
// it lives as long as the thread. Without one (no window station, as for a
// service without a desktop) only the console events are heard.
class TerminationWindow {
 public:
  TerminationWindow() {
    static std::once_flag registered;
    std::call_once(registered, [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = TerminationWindowProc;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = kWindowClass;
      RegisterClassExW(&window_class);
    });
    // Top-level and never shown: message-only windows get no broadcasts
    // and are not found among a program's windows.
    window_ = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  }
  ~TerminationWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Waits up to `timeout_ms` (INFINITE: no limit) for a request, handling the
// messages of the thread's termination window meanwhile.
bool WaitForRequest(DWORD timeout_ms) {
  Install();
  thread_local TerminationWindow window;
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    MSG message;
    while (window.get() != nullptr && PeekMessageW(&message, window.get(), 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    }
    DWORD left = INFINITE;
    if (timeout_ms != INFINITE) {
      ULONGLONG waited = GetTickCount64() - start;
      left = waited >= timeout_ms ? 0 : static_cast<DWORD>(timeout_ms - waited);
    }
    // Only messages that arrive from now on wake the wait: those for other
    // windows of the thread are left for whoever runs its message loop.
    DWORD r = window.get() != nullptr ? MsgWaitForMultipleObjects(1, &requested, FALSE, left,
                                                                  QS_POSTMESSAGE | QS_SENDMESSAGE)
                                      : WaitForSingleObject(requested, left);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;  // timed out (or failed)
  }
}

}  // namespace

// From here on a console control event no longer ends the process at once:
// it is recorded for WaitForTerminationSignal.
void WindowsEnv::BlockTerminationSignals() { Install(); }

void WindowsEnv::WaitForTerminationSignal() { WaitForRequest(INFINITE); }

bool WindowsEnv::WaitForTerminationSignal(int timeout_ms) {
  return WaitForRequest(static_cast<DWORD>(std::max(timeout_ms, 0)));
}

void WindowsEnv::InstallCrashReport() { InstallWindowsCrashReport(); }

}  // namespace pelquin::platform
