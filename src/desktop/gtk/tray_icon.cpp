#include "desktop/gtk/tray_icon.h"

#include "desktop/gtk/log_window.h"

namespace pelquin::desktop {

namespace {

constexpr char kToolTip[] = "Ledanowebapi服务\n单击显示或隐藏log窗口";
constexpr char kEntryKey[] = "pelquin-tray-entry";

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
  gtk_status_icon_set_visible(icon, FALSE);
  gtk_status_icon_set_title(icon, "Pelquin");
  gtk_status_icon_set_tooltip_text(icon, kToolTip);
  g_signal_connect(icon, "activate", G_CALLBACK(&TrayIcon::OnActivate), tray.get());
  g_signal_connect(icon, "popup-menu", G_CALLBACK(&TrayIcon::OnPopupMenu), tray.get());

  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  for (const TrayEntryInfo& e : entries) {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(e.text).c_str());
    if (item == nullptr) return platform::Status::Error(1, "cannot create a menu entry");
    g_object_set_data(G_OBJECT(item), kEntryKey, GINT_TO_POINTER(static_cast<int>(e.entry)));
    gtk_widget_set_sensitive(item, e.enabled_at_start);
    g_signal_connect(item, "activate", G_CALLBACK(&TrayIcon::OnItemActivate), tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
    tray->items_[e.entry] = item;
  }
  gtk_widget_show_all(tray->menu_);
  *out = std::move(tray);
  return platform::Status::Ok();
}

TrayIcon::~TrayIcon() {
  if (status_icon_ != nullptr) {
    gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon_), FALSE);
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    g_object_unref(status_icon_);
  }
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void TrayIcon::SetVisible(bool visible) {
  gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon_), visible);
}

G_GNUC_END_IGNORE_DEPRECATIONS

void TrayIcon::SetEnabled(TrayEntry entry, bool enabled) {
  if (GtkWidget* w = item(entry)) gtk_widget_set_sensitive(w, enabled);
}

GtkWidget* TrayIcon::item(TrayEntry entry) const {
  auto it = items_.find(entry);
  return it == items_.end() ? nullptr : it->second;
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
