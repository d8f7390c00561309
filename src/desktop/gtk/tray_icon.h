// The tray icon on GTK: a status icon in the desktop's notification area
// (left click shows or hides the log window, right click opens the menu).
// Where no notification area takes the icon (a desktop without one, a
// kiosk session), the log window stands alone with the same entries as its
// menu bar, until a notification area appears and the icon takes over.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/tray_menu.h"
#include "platform/env.h"

namespace pelquin::desktop {

class LogWindow;

class TrayIcon {
 public:
  // Loads the icon image, builds the icon and the menu with `entries`;
  // choosing an entry calls `choose` on the main thread. The icon asks for
  // a place in the notification area from then on; it shows once the main
  // loop runs.
  static platform::Status Create(const std::string& icon_file,
                                 const std::vector<TrayEntryInfo>& entries,
                                 std::function<void(TrayEntry)> choose, LogWindow* log_window,
                                 std::unique_ptr<TrayIcon>* icon);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void SetEnabled(TrayEntry entry, bool enabled);
  // From now on: once a notification area holds the icon, the log window
  // is hidden for the icon to show; while none has held it for
  // `wait_ms`, one line is logged and the log window stands alone.
  void WatchForNotificationArea(guint wait_ms = kNotificationAreaWaitMs);
  static constexpr guint kNotificationAreaWaitMs = 3000;
  // Whether a notification area holds the icon now.
  bool embedded() const;

  GtkMenu* menu() const { return GTK_MENU(menu_); }
  // The GtkStatusIcon, whose "activate" is the left click.
  GObject* status_icon() const { return status_icon_; }
  // The menu item of an entry, nullptr when the menu does not have it.
  GtkWidget* item(TrayEntry entry) const;
  // The same entries as the log window's menu bar.
  GtkWidget* menu_bar() const { return menu_bar_; }
  GtkWidget* bar_item(TrayEntry entry) const;
  // What a left click does: the log window shown when hidden, else hidden.
  void ToggleLogWindow();

 private:
  TrayIcon() = default;
  static void OnActivate(GObject*, gpointer self);
  static void OnPopupMenu(GObject*, guint button, guint time, gpointer self);
  static void OnItemActivate(GtkMenuItem* item, gpointer self);
  static void OnEmbeddedChanged(GObject*, GParamSpec*, gpointer self);
  static gboolean OnNoNotificationArea(gpointer self);
  static GtkWidget* NewItem(const TrayEntryInfo& entry, TrayIcon* tray);

  GObject* status_icon_ = nullptr;  // GtkStatusIcon
  GtkWidget* menu_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  std::map<TrayEntry, GtkWidget*> items_;
  std::map<TrayEntry, GtkWidget*> bar_items_;
  guint wait_ms_ = kNotificationAreaWaitMs;
  guint no_area_timer_ = 0;
  bool watching_ = false;
  bool ever_embedded_ = false;
  std::function<void(TrayEntry)> choose_;
  LogWindow* log_window_ = nullptr;
};

}  // namespace pelquin::desktop
