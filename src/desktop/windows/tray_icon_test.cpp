#include "desktop/windows/tray_icon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/tray_menu.h"
#include "desktop/windows/log_window.h"
#include "platform/env.h"
#include "service/logger.h"

namespace pelquin::desktop {
namespace {

platform::Env* env() { return platform::Env::Default(); }

// Runs this thread's message loop until `done` holds or `timeout` passes;
// whether it held.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}

void PumpPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

std::wstring Wide(const std::string& text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

// A 16 x 16 icon file of one colour.
void WriteIcon(const std::string& path) {
  std::string ico;
  auto u8 = [&ico](uint32_t v) { ico += static_cast<char>(v & 0xFF); };
  auto u16 = [&u8](uint32_t v) { u8(v); u8(v >> 8); };
  auto u32 = [&u16](uint32_t v) { u16(v); u16(v >> 16); };
  constexpr uint32_t kImageBytes = 40 + 16 * 16 * 4 + 16 * 4;
  // The file's header: an icon file with one image.
  u16(0);
  u16(1);
  u16(1);
  // The image's entry: 16 x 16, 32 bits a pixel, its size and where it starts.
  u8(16);
  u8(16);
  u16(0);
  u16(1);
  u16(32);
  u32(kImageBytes);
  u32(6 + 16);
  // The image's bitmap header; its height counts the colour pixels and the
  // mask.
  u32(40);
  u32(16);
  u32(32);
  u16(1);
  u16(32);
  for (int i = 0; i < 6; ++i) u32(0);
  for (int i = 0; i < 16 * 16; ++i) u32(0xFF2060C0);
  ico.append(16 * 4, '\0');  // the mask: every pixel drawn
  ASSERT_TRUE(env()->WriteFile(path, ico, platform::FileAccess::kEveryone).ok());
}

// Log lines, as the logger writes them, while the object lives.
class LogCapture {
 public:
  LogCapture() {
    service::SetLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_ += line;
    });
  }
  ~LogCapture() { service::SetLogSink(nullptr); }
  std::string Lines() {
    service::FlushLog();
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::string lines_;
};

// A folder of the test's own holding main.ico.
class IconFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env()->MakeTempFolder("desktop-test-", &folder_).ok());
    icon_file_ = env()->JoinPath(folder_, "main.ico");
    WriteIcon(icon_file_);
  }
  void TearDown() override {
    env()->RemoveFile(icon_file_);
    env()->RemoveFile(env()->JoinPath(env()->JoinPath(folder_, "data"), "inited"));
    RemoveDirectoryW(Wide(env()->JoinPath(folder_, "data")).c_str());
    RemoveDirectoryW(Wide(folder_).c_str());
  }

  std::string folder_;
  std::string icon_file_;
};

class TrayIconTest : public IconFolderTest {
 protected:
  // The tray with its real menu model; the actions record what they did.
  void Build(bool enable_quit) {
    TraySettings settings;
    settings.enable_quit = enable_quit;
    menu_ = std::make_unique<TrayMenu>(
        settings,
        TrayActions{[this] { calls_.push_back("start"); }, [this] { calls_.push_back("stop"); }},
        [this](TrayEntry entry, bool enabled) { tray_->SetEnabled(entry, enabled); });
    ASSERT_TRUE(LogWindow::Create("log", &window_).ok());
    platform::Status s = TrayIcon::Create(
        icon_file_, TrayEntries(enable_quit),
        [this](TrayEntry entry) {
          if (menu_->Choose(entry)) calls_.push_back("quit");
        },
        window_.get(), &tray_);
    ASSERT_TRUE(s.ok()) << s.message;
  }

  // Each menu entry as "text:enabled", in menu order.
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    HMENU menu = tray_->menu();
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t text[64] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      bool grayed = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED;
      items.push_back(Utf8(text) + (grayed ? ":off" : ":on"));
    }
    return items;
  }

  // What the menu sends its window when the user chooses the entry.
  void Choose(TrayEntry entry) {
    SendMessageW(tray_->window(), WM_COMMAND, TrayIcon::CommandOf(entry), 0);
  }

  // Whether the shell has the icon: only an icon it has can be changed.
  bool ShellHasIcon() {
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof(data);
    data.hWnd = tray_->window();
    data.uID = TrayIcon::kIconId;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  }

  std::vector<std::string> calls_;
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
    tray_.reset();
    window_.reset();
  }
}

// Stop and start are each enabled only while they make sense; choosing one
// runs its action and switches both. A disabled entry does nothing.
TEST_F(TrayIconTest, StopAndStartSwitchTheirEntries) {
  Build(true);
  Choose(TrayEntry::kStart);  // disabled while the servers run
  EXPECT_TRUE(calls_.empty());
  Choose(TrayEntry::kStop);
  EXPECT_EQ(Items(), (std::vector<std::string>{"启动服务:on", "停止服务:off", "打开demo页面:on",
                                               "打开配置文件:on", "退出:on"}));
  Choose(TrayEntry::kStop);
  Choose(TrayEntry::kStart);
  EXPECT_EQ(Items()[0], "启动服务:off");
  EXPECT_EQ(Items()[1], "停止服务:on");
  Choose(TrayEntry::kQuit);
  EXPECT_EQ(calls_, (std::vector<std::string>{"stop", "start", "quit"}));
}

TEST_F(TrayIconTest, ALeftClickShowsOrHidesTheLogWindow) {
  Build(false);
  ASSERT_TRUE(window_->IsVisible());
  auto click = [this](UINT mouse_message) {
    SendMessageW(tray_->window(), TrayIcon::kIconMessage, TrayIcon::kIconId, mouse_message);
  };
  click(WM_LBUTTONDOWN);
  EXPECT_FALSE(window_->IsVisible());
  click(WM_LBUTTONUP);  // the press alone toggles
  EXPECT_FALSE(window_->IsVisible());
  click(WM_LBUTTONDOWN);
  EXPECT_TRUE(window_->IsVisible());
}

TEST_F(TrayIconTest, AnIconThatCannotBeLoadedIsAnErrorNamingIt) {
  std::string missing = env()->JoinPath(folder_, "missing.ico");
  platform::Status s =
      TrayIcon::Create(missing, TrayEntries(true), [](TrayEntry) {}, nullptr, &tray_);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message.find("missing.ico"), std::string::npos) << s.message;
  EXPECT_EQ(tray_, nullptr);
}

// Explorer started again has an empty notification area and tells every
// top-level window so.
TEST_F(TrayIconTest, TheIconIsAddedAgainWhenTheTaskbarIsMadeAgain) {
  Build(false);
  EXPECT_FALSE(ShellHasIcon());
  platform::Status s = tray_->Show();
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_TRUE(ShellHasIcon());

  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = tray_->window();
  data.uID = TrayIcon::kIconId;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(ShellHasIcon());
  SendMessageW(tray_->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(ShellHasIcon());

  tray_.reset();  // takes the icon away
  NOTIFYICONDATAW probe = data;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &probe));
}

// Balloons come from any thread; the shell shows them on the icon. One
// the icon cannot show (not yet in the notification area) is logged.
TEST_F(TrayIconTest, BalloonsFromAnyThreadShowOnTheIconOrElseInTheLog) {
  LogCapture log;
  Build(false);
  std::thread([this] { tray_->PostBalloon("提示", "读卡器连接失败"); }).join();
  PumpPending();
  EXPECT_NE(log.Lines().find("提示: 读卡器连接失败\n"), std::string::npos) << log.Lines();

  ASSERT_TRUE(tray_->Show().ok());
  std::thread([this] { tray_->PostBalloon("提示", "连接读卡器成功"); }).join();
  PumpPending();
  EXPECT_EQ(log.Lines().find("连接读卡器成功"), std::string::npos) << log.Lines();
}

// The desktop as main.cpp uses it, in a working folder holding main.ico.
class WindowsDesktopTest : public IconFolderTest {
 protected:
  void SetUp() override {
    IconFolderTest::SetUp();
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    previous_folder_ = previous;
    ASSERT_TRUE(SetCurrentDirectoryW(Wide(folder_).c_str()));
    std::string why;
    desktop_ = NewDesktop(&why);
    ASSERT_NE(desktop_, nullptr) << why;
    settings_.data_folder = env()->JoinPath(folder_, "data");
  }
  void TearDown() override {
    desktop_.reset();
    SetCurrentDirectoryW(previous_folder_.c_str());
    IconFolderTest::TearDown();
  }

  std::wstring previous_folder_;
  std::unique_ptr<Desktop> desktop_;
  TraySettings settings_;
};

// Log lines appear in the log window; the tray hides it, shows the welcome
// once, and its loop ends when another thread asks.
TEST_F(WindowsDesktopTest, RunTrayRunsUntilAnotherThreadAsksToQuit) {
  LogCapture log;
  ASSERT_TRUE(desktop_->SetupLogView().ok());
  HWND window = FindWindowW(nullptr, L"LedanoWEBAPI服务 版本v3.3.4");
  ASSERT_NE(window, nullptr);
  HWND edit = FindWindowExW(window, nullptr, L"EDIT", nullptr);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  service::Log("一行日志");
  auto text = [edit] {
    std::wstring wide(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    wide.resize(static_cast<size_t>(GetWindowTextW(edit, wide.data(), static_cast<int>(wide.size()))));
    return Utf8(wide);
  };
  ASSERT_TRUE(PumpUntil([&] { return text().find("一行日志\r\n") != std::string::npos; }));

  // The marker is written once the welcome is on its way to the loop; a
  // quit posted after it comes after the welcome.
  const std::string marker_file = env()->JoinPath(settings_.data_folder, "inited");
  std::atomic<bool> hidden_while_running{false};
  std::thread quitter([&] {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    platform::Status error;
    while (!env()->PathExists(marker_file, &error) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hidden_while_running = !IsWindowVisible(window);
    desktop_->Quit();
  });
  platform::Status s = desktop_->RunTray(settings_, {});
  quitter.join();
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_TRUE(hidden_while_running);
  std::string marker;
  EXPECT_TRUE(env()->ReadFile(marker_file, &marker).ok());
  EXPECT_EQ(marker, "hello");
  // The shell took the welcome: it did not go to the log instead.
  EXPECT_EQ(log.Lines().find(std::string(kWelcomeText)), std::string::npos) << log.Lines();
}

// A termination signal can come before the loop runs; it still ends it.
TEST_F(WindowsDesktopTest, AQuitAskedBeforeTheLoopEndsItAtOnce) {
  ASSERT_TRUE(desktop_->SetupLogView().ok());
  desktop_->Quit();
  // Should the quit be lost, this ends the loop after a while instead of
  // never, and the time taken tells.
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  std::thread rescue([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!returned.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) desktop_->Quit();
  });
  auto start = std::chrono::steady_clock::now();
  platform::Status s = desktop_->RunTray(settings_, {});
  auto took = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  returned.notify_one();
  rescue.join();
  EXPECT_TRUE(s.ok()) << s.message;
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A taskbar that is not ready yet, as at logon before Explorer has made its
// notification area: the shell hands icons to the first window of the
// taskbar's class, and this one, on a thread of its own, takes none.
class UnreadyTaskbar {
 public:
  UnreadyTaskbar() {
    thread_ = std::thread([this] {
      WNDCLASSW window_class = {};
      window_class.lpfnWndProc = DefWindowProcW;  // WM_COPYDATA answered 0: not taken
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"Shell_TrayWnd";
      RegisterClassW(&window_class);
      // Topmost: found before the real one.
      HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"",
                                    WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        window_ = window;
        thread_id_ = GetCurrentThreadId();
        made_ = true;
      }
      made_changed_.notify_all();
      MSG message;
      while (window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_APP) DestroyWindow(window);
        if (message.message == WM_APP) break;
        DispatchMessageW(&message);
      }
    });
    std::unique_lock<std::mutex> lock(mutex_);
    made_changed_.wait(lock, [this] { return made_; });
  }
  ~UnreadyTaskbar() { Remove(); }

  bool ok() const { return window_ != nullptr; }
  // Takes it away: the real taskbar answers from now on.
  void Remove() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(thread_id_, WM_APP, 0, 0);
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable made_changed_;
  bool made_ = false;
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
  std::thread thread_;
};

// Started at logon before the taskbar exists: the service does not end;
// the log window is hidden, one line says why the icon is not there yet,
// and the icon comes when the taskbar announces itself.
TEST_F(WindowsDesktopTest, AtLogonTheIconWaitsForTheTaskbar) {
  LogCapture log;
  UnreadyTaskbar taskbar;
  ASSERT_TRUE(taskbar.ok());
  ASSERT_TRUE(desktop_->SetupLogView().ok());
  HWND window = FindWindowW(nullptr, L"LedanoWEBAPI服务 版本v3.3.4");
  ASSERT_NE(window, nullptr);

  auto wait_for_log = [&log](const std::string& text) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log.Lines().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  std::atomic<bool> waited{false}, hidden_while_waiting{false}, added{false};
  std::thread taskbar_maker([&] {
    waited = wait_for_log("任务栏的通知区域还不可用");
    hidden_while_waiting = !IsWindowVisible(window);
    // Explorer has made the taskbar and tells every top-level window.
    taskbar.Remove();
    HWND tray_window = FindWindowW(L"PelquinTrayWindow", nullptr);
    PostMessageW(tray_window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    added = wait_for_log("托盘图标已添加到任务栏的通知区域");
    desktop_->Quit();
  });
  platform::Status s = desktop_->RunTray(settings_, {});
  taskbar_maker.join();
  EXPECT_TRUE(s.ok()) << s.message;
  EXPECT_TRUE(waited) << log.Lines();
  EXPECT_TRUE(hidden_while_waiting);
  EXPECT_TRUE(added) << log.Lines();
  const std::string lines = log.Lines();
  size_t first = lines.find("任务栏的通知区域还不可用");
  EXPECT_EQ(lines.find("任务栏的通知区域还不可用", first + 1), std::string::npos) << lines;
}

TEST_F(WindowsDesktopTest, WithoutTheIconFileTheTrayIsAnError) {
  ASSERT_TRUE(env()->RemoveFile(icon_file_).ok());
  platform::Status s = desktop_->RunTray(settings_, {});
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message.find("main.ico"), std::string::npos) << s.message;
}

}  // namespace
}  // namespace pelquin::desktop
