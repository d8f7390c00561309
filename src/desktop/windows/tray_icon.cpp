#include "desktop/windows/tray_icon.h"

#include <algorithm>

#include "desktop/windows/log_window.h"
#include "desktop/windows/wide_text.h"
#include "desktop/windows/window_class.h"
#include "service/logger.h"

namespace pelquin::desktop {

namespace {

constexpr wchar_t kClassName[] = L"PelquinTrayWindow";
constexpr std::string_view kToolTip = "Ledanowebapi服务\r\n单击显示或隐藏log窗口";
constexpr UINT kFirstCommand = 100;

// Copies into one of the icon record's fixed text fields, cut to fit and
// never in the middle of a surrogate pair.
template <size_t N>
void CopyInto(wchar_t (&field)[N], std::wstring_view text) {
  size_t n = std::min(text.size(), N - 1);
  if (n < text.size() && n > 0 && IS_HIGH_SURROGATE(text[n - 1])) --n;
  std::copy_n(text.data(), n, field);
  field[n] = L'\0';
}

}  // namespace

UINT TrayIcon::CommandOf(TrayEntry entry) { return kFirstCommand + static_cast<UINT>(entry); }

platform::Status TrayIcon::Create(const std::string& icon_file,
                                  const std::vector<TrayEntryInfo>& entries,
                                  std::function<void(TrayEntry)> choose, LogWindow* log_window,
                                  std::unique_ptr<TrayIcon>* out) {
  std::unique_ptr<TrayIcon> tray(new TrayIcon());
  tray->choose_ = std::move(choose);
  tray->log_window_ = log_window;
  std::wstring wide_file = WideFromUtf8(icon_file);
  // The notification area draws icons at the small icon size.
  tray->icon_ = static_cast<HICON>(LoadImageW(nullptr, wide_file.c_str(), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));
  if (tray->icon_ == nullptr) return LastErrorStatus("cannot load the icon " + icon_file);

  platform::Status s = RegisterWindowClass(kClassName, &TrayIcon::WindowProc);
  if (!s.ok()) return s;
  tray->taskbar_created_message_ = RegisterWindowMessageW(L"TaskbarCreated");
  // A top-level window that is never shown: a message-only window would not
  // get the taskbar's broadcast. WM_NCCREATE records it in tray.
  if (CreateWindowExW(0, kClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                      GetModuleHandleW(nullptr), tray.get()) == nullptr) {
    return LastErrorStatus("cannot create the tray icon's window");
  }
  if (tray->taskbar_created_message_ != 0) {
    // Run as administrator, the process would not get the broadcast from
    // the user's taskbar otherwise.
    ChangeWindowMessageFilterEx(tray->window_, tray->taskbar_created_message_, MSGFLT_ALLOW,
                                nullptr);
  }
  s = tray->BuildMenu(entries);
  if (!s.ok()) return s;
  *out = std::move(tray);
  return platform::Status::Ok();
}

platform::Status TrayIcon::BuildMenu(const std::vector<TrayEntryInfo>& entries) {
  menu_ = CreatePopupMenu();
  if (menu_ == nullptr) return LastErrorStatus("cannot create the tray menu");
  for (const TrayEntryInfo& e : entries) {
    std::wstring text = WideFromUtf8(e.text);
    UINT state = e.enabled_at_start ? MF_ENABLED : MF_GRAYED;
    if (!AppendMenuW(menu_, MF_STRING | state, CommandOf(e.entry), text.c_str())) {
      return LastErrorStatus("cannot add the menu entry " + std::string(e.text));
    }
    entries_by_command_[CommandOf(e.entry)] = e.entry;
  }
  return platform::Status::Ok();
}

TrayIcon::~TrayIcon() {
  if (shown_) {
    NOTIFYICONDATAW data = IconData(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (window_ != nullptr) DestroyWindow(window_);
  if (menu_ != nullptr) DestroyMenu(menu_);
  if (icon_ != nullptr) DestroyIcon(icon_);
  // Balloons the loop no longer showed still reach the log.
  for (const auto& [title, text] : balloons_) service::Log(title + ": " + text);
}

NOTIFYICONDATAW TrayIcon::IconData(UINT flags) const {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon_;
  CopyInto(data.szTip, WideFromUtf8(kToolTip));
  return data;
}

bool TrayIcon::AddToNotificationArea() {
  NOTIFYICONDATAW data = IconData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  if (Shell_NotifyIconW(NIM_ADD, &data)) return true;
  DWORD error = GetLastError();
  // An add the shell answered too late may still have been done: the icon
  // is then there to be changed.
  if (Shell_NotifyIconW(NIM_MODIFY, &data)) return true;
  SetLastError(error);
  return false;
}

platform::Status TrayIcon::Show() {
  if (!AddToNotificationArea()) return LastErrorStatus("cannot add the tray icon");
  shown_ = true;
  return platform::Status::Ok();
}

void TrayIcon::ShowWhenTaskbarAppears() {
  if (shown_ || waiting_for_taskbar_) return;
  waiting_for_taskbar_ = true;
  SetTimer(window_, kRetryTimerId, kRetryMs, nullptr);
}

void TrayIcon::TryAgainToShow() {
  if (!waiting_for_taskbar_ || !AddToNotificationArea()) return;
  waiting_for_taskbar_ = false;
  shown_ = true;
  KillTimer(window_, kRetryTimerId);
  service::Log("托盘图标已添加到任务栏的通知区域");
}

void TrayIcon::SetEnabled(TrayEntry entry, bool enabled) {
  EnableMenuItem(menu_, CommandOf(entry), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void TrayIcon::PostBalloon(std::string_view title, std::string_view text) {
  {
    std::lock_guard<std::mutex> lock(balloons_mutex_);
    balloons_.emplace_back(std::string(title), std::string(text));
  }
  // When the post fails (the thread's queue is full) the balloon waits for
  // the next one, or reaches the log when the icon goes.
  PostMessageW(window_, kShowQueuedBalloonsMessage, 0, 0);
}

void TrayIcon::ShowQueuedBalloons() {
  std::deque<std::pair<std::string, std::string>> taken;
  {
    std::lock_guard<std::mutex> lock(balloons_mutex_);
    taken.swap(balloons_);
  }
  for (const auto& [title, text] : taken) {
    NOTIFYICONDATAW data = IconData(NIF_INFO);
    data.dwInfoFlags = NIIF_INFO;
    CopyInto(data.szInfoTitle, WideFromUtf8(title));
    CopyInto(data.szInfo, WideFromUtf8(text));
    if (!shown_ || !Shell_NotifyIconW(NIM_MODIFY, &data)) service::Log(title + ": " + text);
  }
}

void TrayIcon::ToggleLogWindow() {
  if (log_window_ == nullptr) return;
  if (log_window_->IsVisible()) {
    log_window_->Hide();
  } else {
    log_window_->Show();
  }
}

void TrayIcon::OpenMenu() {
  if (GetMenuItemCount(menu_) <= 0) return;
  POINT at;
  GetCursorPos(&at);
  // Without the foreground the menu would stay open when the user clicks
  // elsewhere.
  SetForegroundWindow(window_);
  // The choice comes back as WM_COMMAND, handled from the message loop.
  TrackPopupMenu(menu_, TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
  // A message after the menu ends lets the next click on the icon open it
  // again at once.
  PostMessageW(window_, WM_NULL, 0, 0);
}

void TrayIcon::OnCommand(UINT command) {
  auto it = entries_by_command_.find(command);
  if (it == entries_by_command_.end()) return;
  // A disabled entry cannot be chosen from the menu; nor by a command
  // that arrives otherwise.
  if (GetMenuState(menu_, command, MF_BYCOMMAND) & MF_GRAYED) return;
  choose_(it->second);
}

LRESULT CALLBACK TrayIcon::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  TrayIcon* self;
  if (message == WM_NCCREATE) {
    self = static_cast<TrayIcon*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case kIconMessage:
      if (lparam == WM_LBUTTONDOWN) self->ToggleLogWindow();
      if (lparam == WM_RBUTTONUP) self->OpenMenu();
      return 0;
    case kShowQueuedBalloonsMessage:
      self->ShowQueuedBalloons();
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == 0) self->OnCommand(LOWORD(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == kRetryTimerId) {
        self->TryAgainToShow();
        return 0;
      }
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->window_ = nullptr;
      break;
  }
  if (message == self->taskbar_created_message_ && message != 0) {
    if (self->shown_) {
      // Explorer started again with an empty notification area.
      if (!self->AddToNotificationArea()) service::Log("托盘图标重新添加失败");
    } else {
      // The taskbar that did not exist yet at logon.
      self->TryAgainToShow();
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace pelquin::desktop
