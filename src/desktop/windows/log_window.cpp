#include "desktop/windows/log_window.h"

#include <thread>
#include <vector>

#include "desktop/windows/wide_text.h"
#include "desktop/windows/window_class.h"

namespace pelquin::desktop {

namespace {

constexpr wchar_t kClassName[] = L"PelquinLogWindow";
constexpr int kClientWidth = 800;
constexpr int kClientHeight = 600;
// A caption with the system menu and close box only: no sizing border, no
// minimise or maximise box.
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU;
// Tab and the dialog keys move among the children (IsDialogMessageW).
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
constexpr DWORD kEditStyle =
    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;
constexpr int kEditId = 1;

// The EDIT control breaks lines only at "\r\n".
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

platform::Status LogWindow::Create(const std::string& title, std::unique_ptr<LogWindow>* out) {
  platform::Status s = RegisterWindowClass(kClassName, &LogWindow::WindowProc);
  if (!s.ok()) return s;
  std::unique_ptr<LogWindow> w(new LogWindow());
  // The client area, not the frame, is 800 x 600.
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  std::wstring wide_title = WideFromUtf8(title);
  // WM_NCCREATE records the window in w.
  if (CreateWindowExW(kWindowExStyle, kClassName, wide_title.c_str(), kWindowStyle, CW_USEDEFAULT,
                      CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                      nullptr, GetModuleHandleW(nullptr), w.get()) == nullptr) {
    return LastErrorStatus("cannot create the log window");
  }
  s = w->CreateEdit();
  if (!s.ok()) return s;
  w->feed_.SetOwnerThread(std::this_thread::get_id());
  ShowWindow(w->window_, SW_SHOW);
  UpdateWindow(w->window_);
  *out = std::move(w);
  return platform::Status::Ok();
}

platform::Status LogWindow::CreateEdit() {
  RECT client;
  GetClientRect(window_, &client);
  edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", kEditStyle, 0, 0, client.right,
                          client.bottom, window_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)),
                          GetModuleHandleW(nullptr), nullptr);
  if (edit_ == nullptr) return LastErrorStatus("cannot create the log view");
  SendMessageW(edit_, EM_SETREADONLY, TRUE, 0);
  // The default limit (32767 characters) would end the log within minutes;
  // the budget keeps the text to a few megabytes instead.
  SendMessageW(edit_, EM_SETLIMITTEXT, 0xFFFFFFFF, 0);
  SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  SetWindowLongPtrW(edit_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  edit_default_proc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LogWindow::EditProc)));
  return platform::Status::Ok();
}

LogWindow::~LogWindow() {
  StopReceiving();
  // Its control goes with it; a drain still posted is discarded with them.
  if (window_ != nullptr) DestroyWindow(window_);
}

void LogWindow::PostAppendText(std::string text) { feed_.Post(std::move(text)); }

void LogWindow::StopReceiving() { feed_.Close(); }

void LogWindow::Drain() { feed_.Drain(); }

void LogWindow::AppendText(std::string_view text) {
  if (text.empty()) return;
  std::wstring wide = WideFromUtf8(WithCrLf(text));
  for (size_t start = 0; start < wide.size();) {
    size_t end = wide.find(L'\n', start);
    size_t next = end == std::wstring::npos ? wide.size() : end + 1;
    line_lengths_.push_back(next - start);
    start = next;
  }
  // At the end, whatever the user selected meanwhile; no undo record.
  LRESULT length = GetWindowTextLengthW(edit_);
  SendMessageW(edit_, EM_SETSEL, length, length);
  SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
  // Keep only the newest lines: the text stays a few megabytes however
  // long the service runs.
  DropOldestLines(budget_.Append(text));
  // The caret to the end, nothing selected, and the end in view.
  LRESULT end = GetWindowTextLengthW(edit_);
  SendMessageW(edit_, EM_SETSEL, end, end);
  SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
}

void LogWindow::DropOldestLines(size_t lines) {
  size_t cut = 0;
  for (; lines > 0 && !line_lengths_.empty(); --lines) {
    cut += line_lengths_.front();
    line_lengths_.pop_front();
  }
  if (cut == 0) return;
  SendMessageW(edit_, EM_SETSEL, 0, static_cast<LPARAM>(cut));
  SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

void LogWindow::Show() {
  ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window_);
}

void LogWindow::Hide() { ShowWindow(window_, SW_HIDE); }

bool LogWindow::IsVisible() const { return IsWindowVisible(window_) != FALSE; }

LRESULT CALLBACK LogWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LogWindow* self;
  if (message == WM_NCCREATE) {
    self = static_cast<LogWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<LogWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_CLOSE:
      // The close box, Alt+F4 and the system menu only hide the window; the
      // tray icon shows it again with its text kept.
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_SETFOCUS:
      if (self->edit_ != nullptr) SetFocus(self->edit_);
      return 0;
    case WM_SIZE:
      if (self->edit_ != nullptr) MoveWindow(self->edit_, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      return 0;
    case WM_CTLCOLORSTATIC:
      // A read-only EDIT asks for the colours of static text (grey); the
      // log reads better on the usual text background.
      if (reinterpret_cast<HWND>(lparam) == self->edit_) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->window_ = nullptr;
      self->edit_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK LogWindow::EditProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<LogWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_GETDLGCODE:
      // Enter belongs to the control (no default button reacts to it); Tab
      // and Escape stay with the dialog keys.
      return wparam == VK_RETURN ? DLGC_WANTALLKEYS
                                 : DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTCHARS;
    case kAppendQueuedMessage:
      self->Drain();
      return 0;
  }
  return CallWindowProcW(self->edit_default_proc_, hwnd, message, wparam, lparam);
}

}  // namespace pelquin::desktop
