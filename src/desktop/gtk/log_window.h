// The log window on GTK: a fixed 800 x 600 window whose whole area is a
// read-only text view holding the newest lines of the log.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/log_text_budget.h"
#include "desktop/log_text_feed.h"
#include "platform/env.h"

namespace pelquin::desktop {

class LogWindow {
 public:
  // Makes the window and shows it. The calling thread becomes the window's
  // thread: the only one that touches its widgets.
  static platform::Status Create(const std::string& title, std::unique_ptr<LogWindow>* window);
  ~LogWindow();
  LogWindow(const LogWindow&) = delete;
  LogWindow& operator=(const LogWindow&) = delete;

  // Any thread: appends whole lines at the end, in the order given, through
  // the queue and the window thread's main loop. Waits while the queue is
  // full, except on the window's own thread.
  void PostAppendText(std::string text);
  // From now on texts are dropped and no writer waits (the loop has ended).
  void StopReceiving();

  // Window thread only.
  void Show();
  void Hide();
  bool IsVisible() const;
  // Puts `bar` above the text, hidden until the window stands alone. The
  // window holds it from then on.
  void SetMenuBar(GtkWidget* bar);
  // Standing alone (no tray icon to show or hide the window): shown with
  // its menu bar, and the close button minimises instead of hiding, so that
  // the window can always be found again. Otherwise the menu bar goes and
  // the window is hidden, for the tray icon to show.
  void SetStandingAlone(bool alone);
  bool standing_alone() const { return standing_alone_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  GtkTextView* text_view() const { return GTK_TEXT_VIEW(view_); }

 private:
  LogWindow() = default;
  static gboolean OnDrain(gpointer self);
  static gboolean OnDeleteEvent(GtkWidget* widget, GdkEvent*, gpointer self);
  void AppendText(std::string_view text);

  LogTextBudget budget_;
  // Texts from any thread, drained on the window thread from GTK's loop.
  LogTextFeed feed_{[this] {
                      g_idle_add_full(G_PRIORITY_DEFAULT, &LogWindow::OnDrain, this, nullptr);
                      return true;
                    },
                    [this](std::string_view text) { AppendText(text); }};
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkWidget* view_ = nullptr;
  bool standing_alone_ = false;
  GtkTextBuffer* buffer_ = nullptr;
  GtkTextMark* end_ = nullptr;
};

}  // namespace pelquin::desktop
