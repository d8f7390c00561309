// The desktop presence on Windows: log window, notification-area icon with
// its menu and balloons, and the main thread's message loop.
#include "desktop/windows/win32.h"

#include <mutex>

#include "desktop/desktop.h"
#include "desktop/first_run.h"
#include "desktop/tray_menu.h"
#include "desktop/windows/log_window.h"
#include "desktop/windows/tray_icon.h"
#include "desktop/windows/wide_text.h"
#include "service/logger.h"
#include "service/settings.h"

namespace pelquin::desktop {

namespace {

class WindowsDesktop : public Desktop {
 public:
  // `main_thread` opened the desktop: its windows and its message loop
  // belong to it.
  explicit WindowsDesktop(DWORD main_thread) : main_thread_(main_thread) {}

  ~WindowsDesktop() override {
    // Closed first, so that the log's writer, still handing lines to the
    // window, never waits for room while the mirror is being removed.
    if (log_window_) log_window_->StopReceiving();
    service::SetLogMirror(nullptr);
    log_window_.reset();
  }

  platform::Status SetupLogView() override {
    platform::Status s =
        LogWindow::Create(std::string(kLogWindowTitlePrefix) + service::qorVersion, &log_window_);
    if (!s.ok()) return s;
    LogWindow* window = log_window_.get();
    service::SetLogMirror([window](const std::string& lines) { window->PostAppendText(lines); });
    return platform::Status::Ok();
  }

  platform::Status RunTray(const TraySettings& settings, const TrayActions& actions) override {
    std::unique_ptr<TrayIcon> tray;
    TrayMenu menu(settings, actions, [&tray](TrayEntry entry, bool enabled) {
      if (tray) tray->SetEnabled(entry, enabled);
    });
    platform::Status s = TrayIcon::Create(
        std::string(kIconFile), TrayEntries(settings.enable_quit),
        [&menu](TrayEntry entry) {
          if (menu.Choose(entry)) PostQuitMessage(0);
        },
        log_window_.get(), &tray);
    if (!s.ok()) return s;
    if (log_window_) log_window_->Hide();
    s = tray->Show();
    if (!s.ok()) {
      // Started at logon before Explorer made the taskbar: the service runs
      // on, and the icon comes with the taskbar.
      service::Log("任务栏的通知区域还不可用，托盘图标将在任务栏出现后添加: " + s.message);
      tray->ShowWhenTaskbarAppears();
    }
    {
      std::lock_guard<std::mutex> lock(balloon_mutex_);
      balloon_tray_ = tray.get();
    }
    if (actions.icon_shown) actions.icon_shown(true);
    WelcomeOnFirstRun(settings.data_folder, [this] { ShowBalloon(kWelcomeTitle, kWelcomeText); });

    RunMessageLoop();

    if (actions.icon_shown) actions.icon_shown(false);
    {
      std::lock_guard<std::mutex> lock(balloon_mutex_);
      balloon_tray_ = nullptr;
    }
    tray.reset();
    // Nothing takes texts out any more: the log must never wait for them.
    if (log_window_) log_window_->StopReceiving();
    return platform::Status::Ok();
  }

  void Quit() override {
    // The thread got its message queue when the desktop was opened, so a
    // quit asked for before the loop runs ends it as soon as it starts.
    PostThreadMessageW(main_thread_, WM_QUIT, 0, 0);
  }

  void ShowBalloon(std::string_view title, std::string_view text) override {
    std::lock_guard<std::mutex> lock(balloon_mutex_);
    if (balloon_tray_ != nullptr) {
      balloon_tray_->PostBalloon(title, text);
    } else {
      service::Log(std::string(title) + ": " + std::string(text));
    }
  }

 private:
  void RunMessageLoop() {
    MSG message;
    // -1 is an error of the call itself (never expected with these
    // arguments); ending the loop then beats spinning on it.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // The log window's dialog keys: Tab, and Enter going to the control.
      if (log_window_ && IsDialogMessageW(log_window_->window(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  const DWORD main_thread_;
  std::unique_ptr<LogWindow> log_window_;
  std::mutex balloon_mutex_;
  TrayIcon* balloon_tray_ = nullptr;  // while the icon is in the notification area
};

// Whether the process's window station is one a user sees: a service's
// station (or a session without a desktop) shows no windows or icons.
bool HasInteractiveDesktop(std::string* why) {
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) {
    *why = LastErrorStatus("no window station").message;
    return false;
  }
  USEROBJECTFLAGS flags = {};
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr)) {
    *why = LastErrorStatus("cannot ask the window station").message;
    return false;
  }
  if ((flags.dwFlags & WSF_VISIBLE) == 0) {
    *why = "the window station is not interactive";
    return false;
  }
  return true;
}

}  // namespace

bool ShowMessageBox(std::string_view title, std::string_view text) {
  std::string why;
  if (!HasInteractiveDesktop(&why)) return false;
  std::wstring wide_title = WideFromUtf8(title);
  std::wstring wide_text = WideFromUtf8(text);
  // No owner window: the box stands on its own on the desktop.
  return MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_ICONINFORMATION) != 0;
}

std::unique_ptr<Desktop> NewDesktop(std::string* why) {
  if (!HasInteractiveDesktop(why)) return nullptr;
  // A thread gets its message queue at its first call into the window
  // manager; made now, so that Quit() can post to it from any thread.
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  return std::make_unique<WindowsDesktop>(GetCurrentThreadId());
}

}  // namespace pelquin::desktop
