// The desktop presence: the log window, the tray icon with its menu and
// balloons, and the message loop of the main thread. main.cpp and the rest
// see only this interface; gtk/ implements it for Linux desktops and
// windows/ for the Windows shell.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace pelquin::desktop {

// What the tray's start and stop entries do to the servers.
struct TrayActions {
  std::function<void()> start_servers;  // reader search, HTTP and push servers again
  std::function<void()> stop_servers;   // HTTP and push servers stop, reading and search end
  // Called with true once the icon exists and with false before it goes:
  // balloons of the service's own (the reader search's) are shown meanwhile.
  std::function<void(bool shown)> icon_shown;
};

struct TraySettings {
  std::string demo_address;  // "http://localhost:" and the HTTP port
  std::string config_path;   // config.ini in the data folder
  std::string data_folder;   // where the first-run marker lives
  bool enable_quit = false;  // the menu offers "退出"
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Makes and shows the log window; from then on every log line is shown in
  // it as well. An error means the window could not be made.
  virtual platform::Status SetupLogView() = 0;

  // Builds the tray icon and its menu, hides the log window, shows the
  // welcome balloon on a user's first run, and runs the message loop until
  // the quit entry or Quit ends it; the icon is removed before it returns.
  // An error means the icon or the menu could not be made.
  virtual platform::Status RunTray(const TraySettings& settings, const TrayActions& actions) = 0;

  // Ends the message loop; callable from any thread (a termination signal).
  virtual void Quit() = 0;

  // Shows a notification balloon with the information icon; callable from
  // any thread. Where no notification service shows it, it is logged.
  virtual void ShowBalloon(std::string_view title, std::string_view text) = 0;
};

// The desktop of this system, or nullptr with the reason in *why when there
// is no display to show one on (the service then runs without it).
std::unique_ptr<Desktop> NewDesktop(std::string* why);

// Tells the user in a message box with the information icon and waits
// until it is dismissed. false, at once, when there is no display to show
// one on.
bool ShowMessageBox(std::string_view title, std::string_view text);

// Texts of the desktop presence.
inline constexpr std::string_view kLogWindowTitlePrefix = "LedanoWEBAPI服务 版本";
inline constexpr std::string_view kWelcomeTitle = "LedanoWEBAPI服务";
inline constexpr std::string_view kWelcomeText = "点击图标管理服务功能";
inline constexpr std::string_view kIconFile = "main.ico";
inline constexpr std::string_view kAlreadyRunningTitle = "提示";
inline constexpr std::string_view kAlreadyRunningText = "服务程序已经运行";

}  // namespace pelquin::desktop
