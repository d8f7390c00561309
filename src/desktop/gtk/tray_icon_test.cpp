/*
 * Drives the tray icon, its menu and a real log window together on the test display. Choosing an
 * item goes through the icon's callback into the menu model, which runs the recording actions and
 * calls back into the icon to enable or disable entries. The tests then compare the widgets'
 * labels and states and the recorded calls. Build must run first in any test that uses the
 * fixture's icon or window, since SetUp only finds the display and the image.
 */
#include "desktop/gtk/tray_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/gtk/log_window.h"
#include "desktop/tray_menu.h"
#include "support/gtk_test_display.h"
#include "support/log_capture.h"

namespace pelquin::desktop {
namespace {

using testing::PumpPending;
using testing::PumpUntil;

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing::InitGtkOnTestDisplay(&why)) GTEST_SKIP() << why;
    icon_file_ = std::string(PELQUIN_SOURCE_DIR) + "/packaging/icon/main.ico";
  }

  // The tray with its real menu model; the actions record what they did.
  void Build(bool enable_quit) {
    TraySettings settings;
    settings.enable_quit = enable_quit;
    // The callback looks up tray_ when it is called, not here: the icon is created further down,
    // after the model its own callback needs.
    menu_ = std::make_unique<TrayMenu>(
        settings,
        TrayActions{[this] { calls_.push_back("start"); }, [this] { calls_.push_back("stop"); }},
        [this](TrayEntry entry, bool enabled) { tray_->SetEnabled(entry, enabled); });
    ASSERT_TRUE(LogWindow::Create("log", &window_).ok());
    platform::Status s = TrayIcon::Create(
        icon_file_, TrayEntries(enable_quit),
        [this](TrayEntry entry) {
          // A true result is recorded as "quit"; stop and start are recorded by their actions, so
          // each of the three leaves one word in calls_.
          if (menu_->Choose(entry)) calls_.push_back("quit");
        },
        window_.get(), &tray_);
    ASSERT_TRUE(s.ok()) << s.message;
  }

  // Each menu item as "text:enabled", in menu order.
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(tray_->menu()));
    for (GList* c = children; c != nullptr; c = c->next) {
      GtkWidget* item = GTK_WIDGET(c->data);
      items.push_back(std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(item))) + ":" +
                      (gtk_widget_get_sensitive(item) ? "on" : "off"));
    }
    // The list belongs to the caller but the items stay the menu's, so only the list is freed.
    g_list_free(children);
    return items;
  }

  std::string icon_file_;
  std::vector<std::string> calls_;
  // Declared before tray_ so that it is destroyed after it: the icon's destructor still takes its
  // menu bar out of this window.
  std::unique_ptr<LogWindow> window_;
  std::unique_ptr<TrayMenu> menu_;
  std::unique_ptr<TrayIcon> tray_;
};

TEST_F(TrayIconTest, TheMenuOffersQuitOnlyWhenAllowed) {
  struct Case {
    bool enable_quit;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {true, {"启动服务:off", "停止服务:on", "打开demo页面:on", "打开配置文件:on", "退出:on"}},
      {false, {"启动服务:off", "停止服务:on", "打开demo页面:on", "打开配置文件:on"}},
  };
  for (const Case& c : cases) {
    Build(c.enable_quit);
    EXPECT_EQ(Items(), c.items) << "enable_quit " << c.enable_quit;
    // The icon goes first, because the next Build replaces the window the icon points to.
    tray_.reset();
    window_.reset();
  }
}

// Stop and start are each enabled only while they make sense; choosing
// one runs its action and switches both.
TEST_F(TrayIconTest, StopAndStartSwitchTheirEntries) {
  Build(true);
  gtk_menu_item_activate(GTK_MENU_ITEM(tray_->item(TrayEntry::kStop)));
  EXPECT_EQ(Items(), (std::vector<std::string>{"启动服务:on", "停止服务:off", "打开demo页面:on",
                                               "打开配置文件:on", "退出:on"}));
  gtk_menu_item_activate(GTK_MENU_ITEM(tray_->item(TrayEntry::kStart)));
  EXPECT_EQ(Items()[0], "启动服务:off");
  EXPECT_EQ(Items()[1], "停止服务:on");
  gtk_menu_item_activate(GTK_MENU_ITEM(tray_->item(TrayEntry::kQuit)));
  EXPECT_EQ(calls_, (std::vector<std::string>{"stop", "start", "quit"}));
}

TEST_F(TrayIconTest, ALeftClickShowsOrHidesTheLogWindow) {
  Build(false);
  ASSERT_TRUE(window_->IsVisible());
  // Emitting the signal runs the handler before returning, so visibility can be checked without
  // running the loop.
  g_signal_emit_by_name(tray_->status_icon(), "activate");
  EXPECT_FALSE(window_->IsVisible());
  g_signal_emit_by_name(tray_->status_icon(), "activate");
  EXPECT_TRUE(window_->IsVisible());
  PumpPending();
}

// The test's display has no notification area: after the wait the log
// window stands alone, says so once, and carries the menu's entries as its
// menu bar, which work like the menu's and stay in step with it; its close
// button then minimises instead of hiding it for good.
TEST_F(TrayIconTest, WithoutANotificationAreaTheLogWindowStandsAloneWithTheMenu) {
  const std::string kAloneLine =
      "没有找到系统托盘（通知区域），日志窗口保持显示，可在其菜单栏中管理服务";
  testing::LogCapture log;
  Build(true);
  // A wait of 100 ms instead of the default 3000; the timer fires only inside PumpUntil, so the
  // two checks before it see the state before standing alone.
  tray_->WatchForNotificationArea(100);
  EXPECT_TRUE(window_->IsVisible());
  EXPECT_FALSE(gtk_widget_get_visible(tray_->menu_bar()));
  ASSERT_TRUE(PumpUntil([this] { return window_->standing_alone(); }));
  EXPECT_FALSE(tray_->embedded());
  EXPECT_TRUE(window_->IsVisible());
  EXPECT_TRUE(gtk_widget_get_visible(tray_->menu_bar()));
  EXPECT_EQ(log.Count(kAloneLine), 1);

  std::vector<std::string> bar;
  // Items are looked up by entry, so this list has to follow the menu's order for the comparison
  // with Items() to hold.
  for (TrayEntry e : {TrayEntry::kStart, TrayEntry::kStop, TrayEntry::kOpenDemo,
                      TrayEntry::kOpenConfig, TrayEntry::kQuit}) {
    GtkWidget* item = tray_->bar_item(e);
    ASSERT_NE(item, nullptr);
    bar.push_back(std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(item))) + ":" +
                  (gtk_widget_get_sensitive(item) ? "on" : "off"));
  }
  EXPECT_EQ(bar, Items());
  // One choice in the bar has to change both widgets of an entry, so start is checked in the bar
  // and stop in the menu.
  gtk_menu_item_activate(GTK_MENU_ITEM(tray_->bar_item(TrayEntry::kStop)));
  EXPECT_EQ(calls_, std::vector<std::string>{"stop"});
  EXPECT_TRUE(gtk_widget_get_sensitive(tray_->bar_item(TrayEntry::kStart)));
  EXPECT_FALSE(gtk_widget_get_sensitive(tray_->item(TrayEntry::kStop)));

  gtk_window_close(window_->window());
  PumpPending();
  // A minimised window still counts as visible to GTK; a hidden one would not.
  EXPECT_TRUE(window_->IsVisible());
  // Destroying the icon hides it, but its handlers are disconnected before that, so no second line
  // is logged.
  tray_.reset();
  EXPECT_EQ(log.Count(kAloneLine), 1);
}

// Loading the image is the first step of Create, so it fails before any widget is made and leaves
// the output pointer untouched.
TEST_F(TrayIconTest, AnIconThatCannotBeLoadedIsAnErrorNamingIt) {
  std::unique_ptr<TrayIcon> tray;
  platform::Status s = TrayIcon::Create("/nonexistent/main.ico", TrayEntries(true),
                                        [](TrayEntry) {}, nullptr, &tray);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message.find("main.ico"), std::string::npos) << s.message;
  EXPECT_EQ(tray, nullptr);
}

}  // namespace
}  // namespace pelquin::desktop
