// The log window on Windows: a fixed 800 x 600 window (caption and close
// box only) whose whole client area is a read-only multi-line EDIT control
// holding the newest lines of the log.
#pragma once

#include "desktop/windows/win32.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/log_text_budget.h"
#include "desktop/log_text_feed.h"
#include "platform/env.h"

namespace pelquin::desktop {

class LogWindow {
 public:
  // Posted to the EDIT control: append what is queued.
  static constexpr UINT kAppendQueuedMessage = WM_USER + 6;
  // The EDIT control moves its whole text and lays out its lines again for
  // a cut at the front: the text grows this far past the budget and is
  // then cut back in one go, instead of a cut at every append.
  static constexpr size_t kTrimSlack = LogTextBudget::kDefaultLimit / 8;

  // Makes the window and shows it. The calling thread becomes the window's
  // thread: the only one that touches its windows, and the one whose
  // message loop must run for texts to appear.
  static platform::Status Create(const std::string& title, std::unique_ptr<LogWindow>* window);
  ~LogWindow();
  LogWindow(const LogWindow&) = delete;
  LogWindow& operator=(const LogWindow&) = delete;

  // Any thread: appends whole lines at the end, in the order given, through
  // the queue and the window thread's message loop. Waits while the queue
  // is full, except on the window's own thread.
  void PostAppendText(std::string text);
  // From now on texts are dropped and no writer waits (the loop has ended).
  void StopReceiving();

  // Window thread only.
  void Show();
  void Hide();
  bool IsVisible() const;
  HWND window() const { return window_; }
  HWND edit() const { return edit_; }

 private:
  LogWindow() = default;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  platform::Status CreateEdit();
  // Appends everything queued.
  void Drain();
  void AppendText(std::string_view text);
  // Removes the oldest `lines` lines from the control.
  void DropOldestLines(size_t lines);

  // Texts from any thread, drained on the window thread by a posted message.
  LogTextFeed feed_{[this] { return PostMessageW(edit_, kAppendQueuedMessage, 0, 0) != 0; },
                    [this](std::string_view text) { AppendText(text); }};
  LogTextBudget budget_{LogTextBudget::kDefaultLimit, kTrimSlack};
  // The length in UTF-16 units of each line in the control, oldest first,
  // split as the budget splits them. The control's own line numbers count
  // wrapped lines, so they cannot say where a log line ends.
  std::deque<size_t> line_lengths_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
  WNDPROC edit_default_proc_ = nullptr;
};

}  // namespace pelquin::desktop
