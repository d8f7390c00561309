#include "desktop/gtk/tray_icon.h"

#include "desktop/gtk/log_window.h"
#include "service/logger.h"

namespace pelquin::desktop {

namespace {

constexpr char kToolTip[] = "Ledanowebapi服务\n单击显示或隐藏log窗口";
constexpr char kEntryKey[] = "pelquin-tray-entry";
constexpr char kNoNotificationAreaLine[] =
    "没有找到系统托盘（通知区域），日志窗口保持显示，可在其菜单栏中管理服务";
constexpr char kNotificationAreaLine[] = "系统托盘已出现，日志窗口改由托盘图标显示或隐藏";

}  // namespace

// GtkStatusIcon speaks the XEmbed tray protocol that notification areas of
// X11 desktops host, and tells left clicks (activate) from right clicks
// (popup-menu), which the log window's toggle needs. GTK marks it
// deprecated in favour of application indicators, which have no left click.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

platform::Status TrayIcon::Create(const std::string& icon_file,
                                  const std::vector<TrayEntryInfo>& entries,
                                  std::function<void(TrayEntry)> choose, LogWindow* log_window,
                                  std::unique_ptr<TrayIcon>* out) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(icon_file.c_str(), &error);
  if (image == nullptr) {
    std::string message = error != nullptr ? error->message : "cannot load " + icon_file;
    if (error != nullptr) g_error_free(error);
    return platform::Status::Error(1, message);
  }
  std::unique_ptr<TrayIcon> tray(new TrayIcon());
  tray->choose_ = std::move(choose);
  tray->log_window_ = log_window;
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(image);
  g_object_unref(image);
  if (icon == nullptr) return platform::Status::Error(1, "cannot create the tray icon");
  tray->status_icon_ = G_OBJECT(icon);
  // Left visible from the start: hidden and shown again before a
  // notification area has embedded it, the icon's window gets mapped by the
  // host with GDK's update freeze already undone, and GDK writes a critical
  // warning at every start. Nothing is drawn before the main loop runs.
  gtk_status_icon_set_title(icon, "Pelquin");
  gtk_status_icon_set_tooltip_text(icon, kToolTip);
  g_signal_connect(icon, "activate", G_CALLBACK(&TrayIcon::OnActivate), tray.get());
  g_signal_connect(icon, "popup-menu", G_CALLBACK(&TrayIcon::OnPopupMenu), tray.get());

  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  // The same entries once more, as the menu bar of a log window that
  // stands alone.
  tray->menu_bar_ = gtk_menu_bar_new();
  g_object_ref_sink(tray->menu_bar_);
  for (const TrayEntryInfo& e : entries) {
    GtkWidget* item = NewItem(e, tray.get());
    GtkWidget* bar_item = NewItem(e, tray.get());
    if (item == nullptr || bar_item == nullptr) {
      return platform::Status::Error(1, "cannot create a menu entry");
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_bar_), bar_item);
    tray->items_[e.entry] = item;
    tray->bar_items_[e.entry] = bar_item;
  }
  gtk_widget_show_all(tray->menu_);
  if (log_window != nullptr) log_window->SetMenuBar(tray->menu_bar_);
  *out = std::move(tray);
  return platform::Status::Ok();
}

GtkWidget* TrayIcon::NewItem(const TrayEntryInfo& e, TrayIcon* tray) {
  GtkWidget* item = gtk_menu_item_new_with_label(std::string(e.text).c_str());
  if (item == nullptr) return nullptr;
  g_object_set_data(G_OBJECT(item), kEntryKey, GINT_TO_POINTER(static_cast<int>(e.entry)));
  gtk_widget_set_sensitive(item, e.enabled_at_start);
  g_signal_connect(item, "activate", G_CALLBACK(&TrayIcon::OnItemActivate), tray);
  return item;
}

TrayIcon::~TrayIcon() {
  if (log_window_ != nullptr) log_window_->SetMenuBar(nullptr);
  if (menu_bar_ != nullptr) {
    gtk_widget_destroy(menu_bar_);
    g_object_unref(menu_bar_);
  }
  if (status_icon_ != nullptr) {
    // First: hiding the icon tells that it left the notification area.
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon_), FALSE);
    g_object_unref(status_icon_);
  }
  if (no_area_timer_ != 0) g_source_remove(no_area_timer_);
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

bool TrayIcon::embedded() const {
  return gtk_status_icon_is_embedded(GTK_STATUS_ICON(status_icon_));
}

G_GNUC_END_IGNORE_DEPRECATIONS

void TrayIcon::WatchForNotificationArea(guint wait_ms) {
  if (watching_) return;
  watching_ = true;
  wait_ms_ = wait_ms;
  // A notification area takes the icon, drops it when it ends, and takes it
  // again when one starts.
  g_signal_connect(status_icon_, "notify::embedded", G_CALLBACK(&TrayIcon::OnEmbeddedChanged),
                   this);
  OnEmbeddedChanged(status_icon_, nullptr, this);
}

void TrayIcon::OnEmbeddedChanged(GObject*, GParamSpec*, gpointer self) {
  auto* tray = static_cast<TrayIcon*>(self);
  if (tray->embedded()) {
    if (tray->no_area_timer_ != 0) {
      g_source_remove(tray->no_area_timer_);
      tray->no_area_timer_ = 0;
    }
    LogWindow* window = tray->log_window_;
    if (window != nullptr && window->standing_alone()) {
      service::Log(kNotificationAreaLine);
      window->SetStandingAlone(false);
    } else if (window != nullptr && !tray->ever_embedded_) {
      // The usual start: the icon is there, the window goes until clicked.
      window->Hide();
    }
    tray->ever_embedded_ = true;
    return;
  }
  const bool window_alone = tray->log_window_ != nullptr && tray->log_window_->standing_alone();
  if (tray->no_area_timer_ == 0 && !window_alone) {
    tray->no_area_timer_ = g_timeout_add(tray->wait_ms_, &TrayIcon::OnNoNotificationArea, tray);
  }
}

gboolean TrayIcon::OnNoNotificationArea(gpointer self) {
  auto* tray = static_cast<TrayIcon*>(self);
  tray->no_area_timer_ = 0;
  if (!tray->embedded()) {
    service::Log(kNoNotificationAreaLine);
    if (tray->log_window_ != nullptr) tray->log_window_->SetStandingAlone(true);
  }
  return G_SOURCE_REMOVE;
}

void TrayIcon::SetEnabled(TrayEntry entry, bool enabled) {
  if (GtkWidget* w = item(entry)) gtk_widget_set_sensitive(w, enabled);
  if (GtkWidget* w = bar_item(entry)) gtk_widget_set_sensitive(w, enabled);
}

GtkWidget* TrayIcon::item(TrayEntry entry) const {
  auto it = items_.find(entry);
  return it == items_.end() ? nullptr : it->second;
}

GtkWidget* TrayIcon::bar_item(TrayEntry entry) const {
  auto it = bar_items_.find(entry);
  return it == bar_items_.end() ? nullptr : it->second;
}

void TrayIcon::ToggleLogWindow() {
  if (log_window_ == nullptr) return;
  if (log_window_->IsVisible()) {
    log_window_->Hide();
  } else {
    log_window_->Show();
  }
}

void TrayIcon::OnActivate(GObject*, gpointer self) { static_cast<TrayIcon*>(self)->ToggleLogWindow(); }

void TrayIcon::OnPopupMenu(GObject*, guint, guint, gpointer self) {
  // Opened at the pointer by the click that asked for it.
  gtk_menu_popup_at_pointer(static_cast<TrayIcon*>(self)->menu(), nullptr);
}

void TrayIcon::OnItemActivate(GtkMenuItem* item, gpointer self) {
  auto entry = static_cast<TrayEntry>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kEntryKey)));
  static_cast<TrayIcon*>(self)->choose_(entry);
}

}  // namespace pelquin::desktop
