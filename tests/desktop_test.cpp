// The desktop presence of the real service on a virtual display with a
// real notification-area host (trayer): the tray icon is clicked and its
// menu driven with the keyboard through xdotool, as a user would.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "support/http_client.h"
#include "support/program_run.h"
#include "support/service_process.h"
#include "support/unloading_install.h"
#include "support/xvfb_display.h"

namespace pelquin::testing {
namespace {

using namespace std::chrono_literals;

platform::Env* env() { return platform::Env::Default(); }

const char kLogWindowTitle[] = "LedanoWEBAPI服务 版本v3.3.4";
const char kNoTrayHostLine[] = "没有找到系统托盘（通知区域），日志窗口保持显示";
const char kTrayHostLine[] = "系统托盘已出现，日志窗口改由托盘图标显示或隐藏";

// Waits until `done` holds, up to `timeout`.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << display_.error();
    if (with_tray_host_) {
      ASSERT_NO_FATAL_FAILURE(StartTrayHost());
    }
    // The desktop's document opener, recording what it was asked to open.
    ASSERT_TRUE(env()->MakeTempFolder("pelquin-desktop-", &folder_).ok());
    opened_file_ = env()->JoinPath(folder_, "opened.txt");
    ASSERT_TRUE(env()->WriteFile(env()->JoinPath(folder_, "xdg-open"),
                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_file_ + "'\n",
                                 platform::FileAccess::kExecutable)
                    .ok());
    env()->GetVariable("PATH", &old_path_);
    env()->SetVariable("PATH", folder_ + ":" + old_path_);
    // No notification service: balloons are logged.
    env()->SetVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    ASSERT_TRUE(MakeTestCertificate(svc_.DataFolder()));
    svc_.WriteConfig("enableUI: true\r\n");
  }

  void TearDown() override {
    svc_.Stop();
    env()->SetVariable("PATH", old_path_);
    env()->UnsetVariable("DBUS_SESSION_BUS_ADDRESS");
    if (trayer_) {
      trayer_->Kill();
      int code = 0;
      trayer_->Wait(&code);
    }
  }

  // A notification-area host at the bottom of the screen, where the log
  // window (placed at the top left without a window manager) never covers
  // the icon.
  void StartTrayHost() {
    ASSERT_TRUE(env()->StartProcess({"/usr/bin/trayer", "--edge", "bottom", "--align", "left",
                                     "--widthtype", "request", "--height", "32",
                                     "--SetDockType", "true", "--expand", "false"},
                                    "", &trayer_)
                    .ok());
  }

  // The icon's window in the notification area, or "" while there is none.
  // The tray host may embed the icon anew (a new window) as it settles its
  // size, so it is looked up for every click.
  std::string FindIcon() {
    std::string found =
        RunOnDisplay({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Pelquin$"});
    return found.substr(0, found.find('\n'));
  }

  // Starts the service and waits for its icon in the notification area and
  // for the log window to go. GTK's critical warnings land in the crash
  // log: a start with a notification area leaves none there.
  void StartWithIcon() {
    const size_t crash_log_before = svc_.PanicLogText().size();
    ASSERT_TRUE(svc_.Start()) << svc_.StderrText();
    ASSERT_TRUE(WaitFor([this] { return !FindIcon().empty(); })) << svc_.StderrText();
    ASSERT_TRUE(WaitFor([this] { return !LogWindowVisible(); }));
    const std::string crash_log = svc_.PanicLogText().substr(crash_log_before);
    EXPECT_EQ(crash_log.find("-CRITICAL"), std::string::npos) << crash_log;
  }

  void ClickIcon(const std::string& button) {
    bool moved = WaitFor([this] {
      std::string icon = FindIcon();
      if (icon.empty()) return false;
      RunOnDisplay({"/usr/bin/xdotool", "mousemove", "--window", icon, "16", "15"}, &code_);
      return code_ == 0;
    }, 5s);
    ASSERT_TRUE(moved);
    RunOnDisplay({"/usr/bin/xdotool", "click", button}, &code_);
    ASSERT_EQ(code_, 0);
  }

  // Opens the menu with a right click on the icon and picks an entry with
  // the keyboard: "Down" moves to the next enabled entry, "Up" from the
  // bottom to the last one.
  void ChooseFromMenu(const std::vector<std::string>& keys) {
    std::string before = RunOnDisplay({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "Pelquin"});
    ASSERT_NO_FATAL_FAILURE(ClickIcon("3"));
    // The menu is a new window of the service's.
    ASSERT_TRUE(WaitFor([&] {
      return RunOnDisplay({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "Pelquin"}).size() >
             before.size();
    }));
    std::this_thread::sleep_for(200ms);  // its keyboard grab
    std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "50"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    argv.push_back("Return");
    RunOnDisplay(argv, &code_);
    ASSERT_EQ(code_, 0);
  }

  bool LogWindowVisible() {
    return !RunOnDisplay({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", kLogWindowTitle}).empty();
  }

  std::string Opened() {
    std::string text;
    env()->ReadFile(opened_file_, &text);
    return text;
  }

  bool with_tray_host_ = true;
  XvfbDisplay display_;
  std::unique_ptr<platform::ChildProcess> trayer_;
  ServiceProcess svc_;
  std::string folder_, opened_file_, old_path_;
  int code_ = 0;
};

TEST_F(DesktopTest, FirstRunWelcomesOnceAndLeavesTheMarker) {
  ASSERT_NO_FATAL_FAILURE(StartWithIcon());
  // No notification service runs here: the balloon is logged.
  EXPECT_TRUE(svc_.WaitForLog("LedanoWEBAPI服务: 点击图标管理服务功能")) << svc_.StderrText();
  std::string marker;
  ASSERT_TRUE(env()->ReadFile(env()->JoinPath(svc_.DataFolder(), "inited"), &marker).ok());
  EXPECT_EQ(marker, "hello");
  EXPECT_EQ(svc_.Stop(), 0) << svc_.StderrText();

  // What the second run logs: no welcome.
  ASSERT_NO_FATAL_FAILURE(StartWithIcon());
  ASSERT_TRUE(svc_.WaitForLog("Socket IO Serving"));
  std::this_thread::sleep_for(500ms);
  // (Standard error holds both runs; the log file this one's alone.)
  EXPECT_EQ(svc_.LogFileText().find("点击图标管理服务功能"), std::string::npos);
}

TEST_F(DesktopTest, TheIconShowsTheLogWindowAndTheMenuStopsAndStartsHttpAndPush) {
  ASSERT_NO_FATAL_FAILURE(StartWithIcon());
  // The toolkit came with the desktop library, loaded at run time from
  // beside the executable.
  std::string maps;
  ASSERT_TRUE(env()->ReadFile("/proc/" + std::to_string(svc_.pid()) + "/maps", &maps).ok());
  EXPECT_NE(maps.find("/libPelquinDesktop.so"), std::string::npos) << maps;
  EXPECT_NE(maps.find("/libgtk-3.so"), std::string::npos) << maps;
  // Hidden once the icon is there; a left click shows it, another hides it.
  ASSERT_NO_FATAL_FAILURE(ClickIcon("1"));
  EXPECT_TRUE(WaitFor([this] { return LogWindowVisible(); }));
  ASSERT_NO_FATAL_FAILURE(ClickIcon("1"));
  EXPECT_TRUE(WaitFor([this] { return !LogWindowVisible(); }));

  HttpOptions tls;
  tls.tls = true;
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu({"Down"}));  // "停止服务", the first enabled entry
  EXPECT_TRUE(WaitFor([this] { return !PortAcceptsConnections(svc_.http_port()); }, 3s));
  EXPECT_FALSE(PortAcceptsConnections(svc_.socketio_port()));
  EXPECT_EQ(Request(svc_.https_port(), "GET", "/api/Version", {}, tls).status, 200);

  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu({"Down"}));  // now "启动服务"
  EXPECT_TRUE(WaitFor([this] { return Get(svc_.http_port(), "/api/Version").status == 200; }));
  EXPECT_TRUE(WaitFor([this] { return PortAcceptsConnections(svc_.socketio_port()); }));
  EXPECT_EQ(svc_.Stop(), 0) << svc_.StderrText();
}

TEST_F(DesktopTest, TheDemoPageAndTheSettingsOpenThroughTheDesktop) {
  ASSERT_NO_FATAL_FAILURE(StartWithIcon());
  const std::string address = "http://localhost:" + std::to_string(svc_.http_port());
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu({"Down", "Down"}));  // "打开demo页面"
  EXPECT_TRUE(WaitFor([&] { return Opened() == address + "\n"; })) << Opened();
  EXPECT_TRUE(svc_.WaitForLog(address));

  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu({"Down", "Down", "Down"}));  // "打开配置文件"
  const std::string config = env()->JoinPath(svc_.DataFolder(), "config.ini");
  EXPECT_TRUE(WaitFor([&] { return Opened() == address + "\n" + config + "\n"; })) << Opened();
}

TEST_F(DesktopTest, WithoutQuitTheMenuEndsWithTheSettingsEntry) {
  std::string config;
  const std::string path = env()->JoinPath(svc_.DataFolder(), "config.ini");
  ASSERT_TRUE(env()->ReadFile(path, &config).ok());
  config.replace(config.find("enableQuit: true"), 16, "enableQuit: false");
  ASSERT_TRUE(env()->WriteFile(path, config, platform::FileAccess::kEveryone).ok());
  ASSERT_NO_FATAL_FAILURE(StartWithIcon());
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu({"Up"}));  // the last entry
  EXPECT_TRUE(WaitFor([&] { return Opened() == path + "\n"; })) << Opened();
  EXPECT_EQ(svc_.WaitForExit(500), -1);  // still running
}

// The quit entry ends the message loop; the shutdown steps free the
// fingerprint libraries, then the reader libraries, and the exit code is 0.
TEST_F(DesktopTest, QuitRunsTheShutdownStepsAndExitsWithZero) {
  UnloadingInstall install({"main.ico", "libPelquinDesktop.so"});
  svc_.UseInstallDir(install.folder());
  env()->SetVariable("PELQUIN_SIM_RECORD_UNLOAD", "1");
  // The stand-ins keep process-wide objects for their life on purpose; once
  // they are unloaded the leak checker would count those as leaks.
  env()->SetVariable("ASAN_OPTIONS", "detect_leaks=0");
  ASSERT_NO_FATAL_FAILURE(StartWithIcon());
  env()->UnsetVariable("PELQUIN_SIM_RECORD_UNLOAD");
  env()->UnsetVariable("ASAN_OPTIONS");
  ASSERT_EQ(Get(svc_.http_port(), "/api/InitFP").status, 200);  // loads the fingerprint libraries
  ASSERT_EQ(svc_.Sim({"log", "clear"}), 0);

  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu({"Up"}));  // "退出"
  EXPECT_EQ(svc_.WaitForExit(10000), 0) << svc_.StderrText();
  std::string log;
  svc_.Sim({"log"}, &log);
  std::vector<std::string> unloaded;
  for (size_t at = log.find("unloaded "); at != std::string::npos; at = log.find("unloaded ", at + 1)) {
    unloaded.push_back(log.substr(at + 9, log.find('\n', at) - at - 9));
  }
  EXPECT_EQ(unloaded, (std::vector<std::string>{"ID_FprCap.dll", "ID_Fpr.dll", "WltRS.dll",
                                                "USBRead.dll", "QorIDCardAPI.dll", "sdtapi.dll",
                                                "QorImage.dll"}))
      << log;
  EXPECT_NE(svc_.StderrText().find("服务退出"), std::string::npos);
}

// A second copy started on a desktop tells the user in a message box and
// ends with 1 once it is dismissed; the first serves on.
TEST_F(DesktopTest, ASecondInstanceShowsItsMessageBoxAndExitsWithOne) {
  ASSERT_NO_FATAL_FAILURE(StartWithIcon());
  ServiceProcess second;
  second.WriteConfig("enableUI: true\r\n");
  ASSERT_TRUE(second.Launch());
  std::string box;
  ASSERT_TRUE(WaitFor([&] {
    box = RunOnDisplay({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^提示$"});
    return !box.empty();
  })) << second.StderrText();
  box = box.substr(0, box.find('\n'));
  EXPECT_NE(second.StderrText().find("服务程序已经运行"), std::string::npos) << second.StderrText();
  EXPECT_EQ(second.WaitForExit(300), -1);  // waits for the user

  // Dismissed with the keyboard, as a user would: its OK button has the focus.
  RunOnDisplay({"/usr/bin/xdotool", "windowfocus", "--sync", box}, &code_);
  ASSERT_EQ(code_, 0);
  RunOnDisplay({"/usr/bin/xdotool", "key", "--window", box, "Return"}, &code_);
  EXPECT_EQ(second.WaitForExit(10000), 1) << second.StderrText();
  EXPECT_EQ(Get(svc_.http_port(), "/api/Version").status, 200);
}

// Desktops without a notification area (a stock GNOME session, a kiosk).
class DesktopWithoutTrayHostTest : public DesktopTest {
 protected:
  DesktopWithoutTrayHostTest() { with_tray_host_ = false; }
};

// The log window stays, says why in one line and carries the tray's
// entries as its menu bar; once a notification area appears, the icon
// takes over and the window goes until the icon is clicked.
TEST_F(DesktopWithoutTrayHostTest, TheLogWindowStaysWithTheMenuUntilATrayAppears) {
  ASSERT_TRUE(svc_.Start()) << svc_.StderrText();
  ASSERT_TRUE(svc_.WaitForLog(kNoTrayHostLine)) << svc_.StderrText();
  EXPECT_TRUE(LogWindowVisible());
  // (The menu bar's entries are driven in the desktop module's own tests.)
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(LogWindowVisible());

  const std::string text = svc_.LogFileText();
  EXPECT_EQ(text.find(kNoTrayHostLine, text.find(kNoTrayHostLine) + 1), std::string::npos) << text;
  ASSERT_NO_FATAL_FAILURE(StartTrayHost());
  EXPECT_TRUE(WaitFor([this] { return !FindIcon().empty(); })) << svc_.StderrText();
  EXPECT_TRUE(svc_.WaitForLog(kTrayHostLine)) << svc_.StderrText();
  EXPECT_TRUE(WaitFor([this] { return !LogWindowVisible(); }));
  ASSERT_NO_FATAL_FAILURE(ClickIcon("1"));
  EXPECT_TRUE(WaitFor([this] { return LogWindowVisible(); }));
  EXPECT_EQ(svc_.Stop(), 0) << svc_.StderrText();
}

}  // namespace
}  // namespace pelquin::testing
