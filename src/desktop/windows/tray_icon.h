// The tray icon on Windows: an icon in the notification area whose left
// click shows or hides the log window and whose right click opens the
// menu, plus the balloons shown on it. A hidden window of its own receives
// the icon's clicks and the taskbar's restart.
#pragma once

#include "desktop/windows/win32.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/tray_menu.h"
#include "platform/env.h"

namespace pelquin::desktop {

class LogWindow;

class TrayIcon {
 public:
  // What the icon sends its window on a click; lParam is the mouse message.
  static constexpr UINT kIconMessage = WM_APP + 1;
  // Balloons are queued; take them.
  static constexpr UINT kShowQueuedBalloonsMessage = WM_APP + 2;
  // The icon's number among those of its window.
  static constexpr UINT kIconId = 1;
  // The timer that tries again to add the icon, and how often.
  static constexpr UINT_PTR kRetryTimerId = 1;
  static constexpr UINT kRetryMs = 5000;

  // Loads the icon image, makes the icon's window and the menu with
  // `entries`; choosing an entry calls `choose` on the calling (main)
  // thread, from its message loop. Not yet in the notification area.
  static platform::Status Create(const std::string& icon_file,
                                 const std::vector<TrayEntryInfo>& entries,
                                 std::function<void(TrayEntry)> choose, LogWindow* log_window,
                                 std::unique_ptr<TrayIcon>* icon);
  // Removes the icon from the notification area.
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Puts the icon into the notification area.
  platform::Status Show();
  // After Show failed (at logon the taskbar may not exist yet): adds the
  // icon when the taskbar says it was made, and meanwhile every few
  // seconds, for a taskbar that exists but did not answer in time. Logs a
  // line once the icon is there.
  void ShowWhenTaskbarAppears();
  bool shown() const { return shown_; }
  void SetEnabled(TrayEntry entry, bool enabled);
  // Any thread: the balloon is shown from the main thread's message loop;
  // one that the shell does not take is logged instead.
  void PostBalloon(std::string_view title, std::string_view text);

  HWND window() const { return window_; }
  HMENU menu() const { return menu_; }
  // The menu's command of an entry (what choosing it sends the window).
  static UINT CommandOf(TrayEntry entry);
  // What a left click does: the log window shown when hidden, else hidden.
  void ToggleLogWindow();

 private:
  TrayIcon() = default;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  platform::Status BuildMenu(const std::vector<TrayEntryInfo>& entries);
  NOTIFYICONDATAW IconData(UINT flags) const;
  bool AddToNotificationArea();
  void TryAgainToShow();
  void OpenMenu();
  void OnCommand(UINT command);
  void ShowQueuedBalloons();

  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  HMENU menu_ = nullptr;
  bool shown_ = false;
  bool waiting_for_taskbar_ = false;
  // Sent to every top-level window when the taskbar is made again
  // (explorer restarted): the icon has to be added again.
  UINT taskbar_created_message_ = 0;
  std::map<UINT, TrayEntry> entries_by_command_;
  std::function<void(TrayEntry)> choose_;
  LogWindow* log_window_ = nullptr;

  std::mutex balloons_mutex_;
  std::deque<std::pair<std::string, std::string>> balloons_;
};

}  // namespace pelquin::desktop
