#include "desktop/gtk/log_window.h"

#include <thread>
#include <vector>

namespace pelquin::desktop {

namespace {
constexpr int kWidth = 800;
constexpr int kHeight = 600;
}  // namespace

platform::Status LogWindow::Create(const std::string& title, std::unique_ptr<LogWindow>* out) {
  std::unique_ptr<LogWindow> w(new LogWindow());
  w->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (w->window_ == nullptr) return platform::Status::Error(1, "cannot create the log window");
  // Held until the destructor: hiding and the close button never free it.
  g_object_ref_sink(w->window_);
  GtkWindow* window = GTK_WINDOW(w->window_);
  gtk_window_set_title(window, title.c_str());
  // A fixed size: no resizing and, as a dialog, no minimise or maximise box.
  gtk_widget_set_size_request(w->window_, kWidth, kHeight);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  // The close button only hides the window; the tray icon shows it again.
  g_signal_connect(w->window_, "delete-event", G_CALLBACK(&LogWindow::OnDeleteEvent), w.get());

  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  w->view_ = gtk_text_view_new();
  if (w->view_ == nullptr) return platform::Status::Error(1, "cannot create the log view");
  gtk_text_view_set_editable(GTK_TEXT_VIEW(w->view_), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(w->view_), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(w->view_), GTK_WRAP_NONE);
  gtk_container_add(GTK_CONTAINER(scrolled), w->view_);
  // The text takes the whole window; a menu bar goes above it only while
  // the window stands alone.
  w->box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(w->box_), scrolled, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w->window_), w->box_);

  w->buffer_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w->view_));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(w->buffer_, &end);
  // Right gravity: the mark stays at the end as text is appended.
  w->end_ = gtk_text_buffer_create_mark(w->buffer_, "end", &end, FALSE);

  // The view follows the end: the text view computes line heights a piece
  // at a time after an append, and each time the scrollable height grows
  // the end is brought into view again.
  GtkAdjustment* vertical = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(w->view_));
  g_signal_connect(vertical, "changed", G_CALLBACK(+[](GtkAdjustment* a, gpointer) {
                     gtk_adjustment_set_value(a, gtk_adjustment_get_upper(a) -
                                                     gtk_adjustment_get_page_size(a));
                   }),
                   nullptr);

  w->feed_.SetOwnerThread(std::this_thread::get_id());
  gtk_widget_show_all(w->window_);
  *out = std::move(w);
  return platform::Status::Ok();
}

LogWindow::~LogWindow() {
  StopReceiving();
  // A drain still scheduled must not run on a freed window.
  while (g_idle_remove_by_data(this)) {
  }
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
}

void LogWindow::PostAppendText(std::string text) { feed_.Post(std::move(text)); }

void LogWindow::StopReceiving() { feed_.Close(); }

gboolean LogWindow::OnDrain(gpointer self) {
  static_cast<LogWindow*>(self)->feed_.Drain();
  return G_SOURCE_REMOVE;
}

void LogWindow::AppendText(std::string_view text) {
  if (text.empty()) return;
  // The text view takes only valid UTF-8; a library's text in another
  // encoding shows with replacement characters instead of being lost.
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer_, &end);
  gtk_text_buffer_insert(buffer_, &end, valid, -1);
  g_free(valid);

  // Keep only the newest lines: cutting at the front costs as much as the
  // lines cut, so appending stays cheap however long the service runs.
  size_t drop = budget_.Append(text);
  if (drop > 0) {
    GtkTextIter start, cut;
    gtk_text_buffer_get_start_iter(buffer_, &start);
    gtk_text_buffer_get_iter_at_line(buffer_, &cut, static_cast<gint>(drop));
    gtk_text_buffer_delete(buffer_, &start, &cut);
  }
  // The caret to the end, nothing selected, and the end in view.
  gtk_text_buffer_get_end_iter(buffer_, &end);
  gtk_text_buffer_place_cursor(buffer_, &end);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view_), end_);
}

void LogWindow::Show() { gtk_widget_show(window_); }
void LogWindow::Hide() { gtk_widget_hide(window_); }
bool LogWindow::IsVisible() const { return gtk_widget_get_visible(window_); }

gboolean LogWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<LogWindow*>(self);
  if (w->standing_alone_) {
    gtk_window_iconify(GTK_WINDOW(w->window_));
  } else {
    w->Hide();
  }
  return TRUE;  // never destroyed by the close button
}

void LogWindow::SetMenuBar(GtkWidget* bar) {
  if (menu_bar_ != nullptr) gtk_container_remove(GTK_CONTAINER(box_), menu_bar_);
  menu_bar_ = bar;
  if (bar == nullptr) return;
  gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  gtk_widget_set_visible(bar, standing_alone_);
}

void LogWindow::SetStandingAlone(bool alone) {
  standing_alone_ = alone;
  if (menu_bar_ != nullptr) gtk_widget_set_visible(menu_bar_, alone);
  if (alone) {
    Show();
    gtk_window_present(GTK_WINDOW(window_));
  } else {
    Hide();
  }
}

}  // namespace pelquin::desktop
