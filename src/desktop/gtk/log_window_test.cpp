#include "desktop/gtk/log_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "support/gtk_test_display.h"

namespace pelquin::desktop {
namespace {

using testing::PumpPending;
using testing::PumpUntil;

std::string Line(int n) { return "2026/12/15 10:00:00 line " + std::to_string(n) + "\n"; }

// Where two long texts part, for a failure message that fits on a screen.
std::string Difference(const std::string& actual, const std::string& expected) {
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  if (at == actual.size() && at == expected.size()) return "";
  size_t from = at > 40 ? at - 40 : 0;
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at " + std::to_string(at) + ": \"" + actual.substr(from, 80) +
         "\" vs \"" + expected.substr(from, 80) + "\"";
}

class LogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing::InitGtkOnTestDisplay(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(LogWindow::Create("LedanoWEBAPI服务 版本v3.3.4", &window_).ok());
  }

  std::string Text() {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(window_->text_view());
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string s = text;
    g_free(text);
    return s;
  }

  std::unique_ptr<LogWindow> window_;
};

// Lines from another thread, more than the queue holds, arrive whole and in
// order; the caret ends at the end and the end is in view.
TEST_F(LogWindowTest, LinesFromAWorkerThreadAppearAtTheEndInOrder) {
  constexpr int kLines = 3000;
  std::thread worker([this] {
    for (int i = 0; i < kLines; ++i) window_->PostAppendText(Line(i));
  });
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += Line(i);
  ASSERT_TRUE(PumpUntil([&] { return Text().size() >= expected.size(); }));
  worker.join();
  EXPECT_EQ(Difference(Text(), expected), "");

  GtkTextBuffer* buffer = gtk_text_view_get_buffer(window_->text_view());
  GtkTextIter caret, end;
  gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
  gtk_text_buffer_get_end_iter(buffer, &end);
  EXPECT_TRUE(gtk_text_iter_equal(&caret, &end));
  EXPECT_FALSE(gtk_text_buffer_get_has_selection(buffer));
  GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(window_->text_view()));
  ASSERT_TRUE(PumpUntil([&] {
    return gtk_adjustment_get_upper(v) > gtk_adjustment_get_page_size(v) &&
           gtk_adjustment_get_value(v) + gtk_adjustment_get_page_size(v) >=
               gtk_adjustment_get_upper(v) - 1;
  })) << gtk_adjustment_get_value(v) << " " << gtk_adjustment_get_upper(v);

  // Kept as a test artifact: what the window looks like.
  PumpPending();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_->window()));
  ASSERT_NE(gdk, nullptr);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk),
                                               gdk_window_get_height(gdk));
  ASSERT_NE(shot, nullptr);
  platform::Env::Default()->CreateFolders("artifacts");
  EXPECT_TRUE(gdk_pixbuf_save(shot, "artifacts/log_window.png", "png", nullptr, nullptr));
  g_object_unref(shot);
}

TEST_F(LogWindowTest, IsAFixedSizeWindowThatTheCloseButtonOnlyHides) {
  PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_->window())); });
  EXPECT_FALSE(gtk_window_get_resizable(window_->window()));
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(window_->window()), &a);
  EXPECT_EQ(a.width, 800);
  EXPECT_EQ(a.height, 600);
  EXPECT_STREQ(gtk_window_get_title(window_->window()), "LedanoWEBAPI服务 版本v3.3.4");
  EXPECT_FALSE(gtk_text_view_get_editable(window_->text_view()));

  window_->PostAppendText(Line(1) + Line(2));
  ASSERT_TRUE(PumpUntil([&] { return !Text().empty(); }));
  // What the window manager's close button sends.
  gtk_window_close(window_->window());
  ASSERT_TRUE(PumpUntil([&] { return !window_->IsVisible(); }));
  window_->PostAppendText(Line(3));
  window_->Show();
  ASSERT_TRUE(PumpUntil([&] { return window_->IsVisible() && Text().size() > 2 * Line(1).size(); }));
  EXPECT_EQ(Text(), Line(1) + Line(2) + Line(3));
}

// Hidden before its first frame (a notification area took the icon at
// once): the window goes, and GDK has nothing to complain about.
TEST_F(LogWindowTest, HiddenBeforeItsFirstFrameGoesQuietly) {
  int complaints = 0;
  guint handler = g_log_set_handler(
      "Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); },
      &complaints);
  window_->Hide();
  EXPECT_FALSE(window_->IsVisible());
  EXPECT_TRUE(PumpUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(window_->window())); }));
  PumpPending();
  g_log_remove_handler("Gdk", handler);
  EXPECT_EQ(complaints, 0);
  window_->Show();
  EXPECT_TRUE(window_->IsVisible());
}

// A long-running service: the view keeps the newest 4 MB, in whole lines.
TEST_F(LogWindowTest, KeepsTheNewestFourMegabytesInWholeLines) {
  const std::string pad(80, 'x');
  constexpr int kLines = 70000;  // about 7 MB
  std::string last;
  for (int i = 0; i < kLines; i += 1000) {
    std::string batch;
    for (int j = i; j < i + 1000; ++j) batch += "line " + std::to_string(j) + " " + pad + "\n";
    window_->PostAppendText(batch);
    PumpPending();
  }
  ASSERT_TRUE(PumpUntil([&] {
    std::string t = Text();
    return t.find("line " + std::to_string(kLines - 1) + " ") != std::string::npos;
  }));
  std::string text = Text();
  EXPECT_LE(text.size(), size_t{4} << 20);
  EXPECT_GT(text.size(), (size_t{4} << 20) - 200);
  EXPECT_EQ(text.rfind("line ", 0), 0u) << text.substr(0, 100);  // starts with a whole line
  EXPECT_EQ(text.substr(text.size() - pad.size() - 1), pad + "\n");
}

// The window's own thread writing while the queue is full appends what is
// queued and then its own text at once, instead of waiting for itself.
TEST_F(LogWindowTest, TheWindowThreadNeverWaitsForItself) {
  std::atomic<int> queued{0};
  std::thread filler([this, &queued] {
    for (int i = 0; i < static_cast<int>(LogTextQueue::kCapacity) + 1; ++i) {
      window_->PostAppendText(Line(i));
      ++queued;
    }
  });
  // Nothing takes texts out while this thread does not run the loop: the
  // filler fills the queue, then waits for room for its last line.
  while (queued.load() < static_cast<int>(LogTextQueue::kCapacity)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  window_->PostAppendText("own line\n");
  filler.join();  // the owner's append made room
  PumpUntil([&] { return Text().find(Line(static_cast<int>(LogTextQueue::kCapacity))) != std::string::npos; });
  std::string expected;
  for (int i = 0; i < static_cast<int>(LogTextQueue::kCapacity); ++i) expected += Line(i);
  expected += "own line\n" + Line(static_cast<int>(LogTextQueue::kCapacity));
  EXPECT_EQ(Difference(Text(), expected), "");
}

}  // namespace
}  // namespace pelquin::desktop
