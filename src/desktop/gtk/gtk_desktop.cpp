// The desktop presence on GTK 3: log window, status icon with its menu,
// libnotify balloons, and GTK's main loop as the message loop.
#include <gtk/gtk.h>

#include "desktop/gtk/gtk_desktop.h"

#include "desktop/first_run.h"
#include "desktop/gtk/balloons.h"
#include "desktop/gtk/log_window.h"
#include "desktop/gtk/tray_icon.h"
#include "desktop/tray_menu.h"
#include "service/logger.h"
#include "service/settings.h"

namespace pelquin::desktop {

namespace {

class GtkDesktop : public Desktop {
 public:
  explicit GtkDesktop(platform::Env* env) : env_(env) {}
  ~GtkDesktop() override {
    // Closed first, so that the log's writer, still handing lines to the
    // window, never waits for room while the mirror is being removed.
    if (log_window_) log_window_->StopReceiving();
    service::SetLogMirror(nullptr);
    log_window_.reset();
  }

  platform::Status SetupLogView() override {
    platform::Status s =
        LogWindow::Create(std::string(kLogWindowTitlePrefix) + service::qorVersion, &log_window_);
    if (!s.ok()) return s;
    LogWindow* window = log_window_.get();
    service::SetLogMirror([window](const std::string& lines) { window->PostAppendText(lines); });
    return platform::Status::Ok();
  }

  platform::Status RunTray(const TraySettings& settings, const TrayActions& actions) override {
    std::unique_ptr<TrayIcon> tray;
    TrayMenu menu(
        settings, actions,
        [&tray](TrayEntry entry, bool enabled) {
          if (tray) tray->SetEnabled(entry, enabled);
        },
        env_);
    platform::Status s = TrayIcon::Create(
        std::string(kIconFile), TrayEntries(settings.enable_quit),
        [&menu](TrayEntry entry) {
          if (menu.Choose(entry)) gtk_main_quit();
        },
        log_window_.get(), &tray);
    if (!s.ok()) return s;
    // The log window goes once a notification area shows the icon; without
    // one it stays, carrying the menu.
    tray->WatchForNotificationArea();
    if (actions.icon_shown) actions.icon_shown(true);
    WelcomeOnFirstRun(
        settings.data_folder, [this] { ShowBalloon(kWelcomeTitle, kWelcomeText); }, env_);

    gtk_main();

    if (actions.icon_shown) actions.icon_shown(false);
    tray.reset();
    // Nothing takes texts out any more: the log must never wait for them.
    if (log_window_) log_window_->StopReceiving();
    return platform::Status::Ok();
  }

  void Quit() override {
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  void ShowBalloon(std::string_view title, std::string_view text) override {
    balloons_.Show(title, text);
  }

 private:
  platform::Env* const env_;
  Balloons balloons_;
  std::unique_ptr<LogWindow> log_window_;
};

}  // namespace

bool ShowGtkMessageBox(platform::Env* env, std::string_view title, std::string_view text) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Termination signals wait blocked for the main thread: one that comes
  // while nobody is there to dismiss the box (a session ending) ends it.
  struct Watched {
    platform::Env* env;
    GtkWidget* dialog;
  } watched{env, dialog};
  guint watch = g_timeout_add(
      200,
      [](gpointer data) -> gboolean {
        auto* watched = static_cast<Watched*>(data);
        if (watched->env->WaitForTerminationSignal(0)) {
          gtk_dialog_response(GTK_DIALOG(watched->dialog), GTK_RESPONSE_DELETE_EVENT);
        }
        return G_SOURCE_CONTINUE;
      },
      &watched);
  gtk_dialog_run(GTK_DIALOG(dialog));
  g_source_remove(watch);
  gtk_widget_destroy(dialog);
  // Gone from the screen before the process ends.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return true;
}

std::unique_ptr<Desktop> NewGtkDesktop(platform::Env* env, std::string* why) {
  if (!gtk_init_check(nullptr, nullptr)) {
    *why = "cannot open the display";
    return nullptr;
  }
  return std::make_unique<GtkDesktop>(env);
}

}  // namespace pelquin::desktop
