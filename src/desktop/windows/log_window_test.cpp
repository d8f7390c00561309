#include "desktop/windows/log_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pelquin::desktop {
namespace {

// Runs this thread's message loop until `done` holds or `timeout` passes;
// whether it held.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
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

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

std::string WindowText(HWND hwnd) {
  std::wstring wide(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  wide.resize(static_cast<size_t>(GetWindowTextW(hwnd, wide.data(), static_cast<int>(wide.size()))));
  return Utf8(wide);
}

std::string Line(int n) { return "2026/12/15 10:00:00 line " + std::to_string(n) + "\n"; }

// What the control shows for a text: its lines end in "\r\n".
std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

class LogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Status s = LogWindow::Create("LedanoWEBAPI服务 版本v3.3.4", &window_);
    ASSERT_TRUE(s.ok()) << s.message;
  }

  std::string Text() { return WindowText(window_->edit()); }

  std::unique_ptr<LogWindow> window_;
};

// Lines from another thread, more than the queue holds, arrive whole and in
// order; the caret ends at the end, nothing selected, and the end in view.
TEST_F(LogWindowTest, LinesFromAWorkerThreadAppearAtTheEndInOrder) {
  constexpr int kLines = 3000;
  std::thread worker([this] {
    for (int i = 0; i < kLines; ++i) window_->PostAppendText(Line(i));
  });
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += Line(i);
  expected = Shown(expected);
  bool arrived = PumpUntil([&] { return Text().size() >= expected.size(); });
  worker.join();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(Text(), expected);

  DWORD start = 0, end = 0;
  SendMessageW(window_->edit(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  auto length = static_cast<DWORD>(GetWindowTextLengthW(window_->edit()));
  EXPECT_EQ(start, length);
  EXPECT_EQ(end, length);
  SCROLLINFO scroll = {};
  scroll.cbSize = sizeof(scroll);
  scroll.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(window_->edit(), SB_VERT, &scroll));
  EXPECT_GT(scroll.nMax, static_cast<int>(scroll.nPage));  // there is something to scroll
  EXPECT_GE(scroll.nPos + static_cast<int>(scroll.nPage), scroll.nMax)
      << scroll.nPos << " " << scroll.nPage << " " << scroll.nMax;
}

TEST_F(LogWindowTest, IsAFixedSizeReadOnlyWindowThatClosingOnlyHides) {
  HWND window = window_->window();
  HWND edit = window_->edit();
  LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
            WS_CAPTION | WS_SYSMENU);
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  EXPECT_EQ(WindowText(window), "LedanoWEBAPI服务 版本v3.3.4");
  EXPECT_TRUE(IsWindowVisible(window));

  // The control fills the 800 x 600 client area.
  RECT client, control;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 800);
  EXPECT_EQ(client.bottom - client.top, 600);
  GetWindowRect(edit, &control);
  MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&control), 2);
  EXPECT_EQ(control.left, 0);
  EXPECT_EQ(control.top, 0);
  EXPECT_EQ(control.right, 800);
  EXPECT_EQ(control.bottom, 600);
  LONG edit_style = GetWindowLongW(edit, GWL_STYLE);
  const LONG wanted = WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;
  EXPECT_EQ(edit_style & wanted, wanted);
  EXPECT_TRUE(GetWindowLongW(edit, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

  // Enter is the control's (no default button takes it); other keys leave
  // Tab and Escape to the dialog keys.
  struct Key {
    WPARAM key;
    LRESULT code;
  };
  for (const Key& k : {Key{VK_RETURN, DLGC_WANTALLKEYS},
                       Key{VK_TAB, DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTCHARS},
                       Key{'A', DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTCHARS}}) {
    EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, k.key, 0), k.code) << "key " << k.key;
  }

  window_->PostAppendText(Line(1) + Line(2));
  ASSERT_TRUE(PumpUntil([&] { return !Text().empty(); }));
  // Typing changes nothing.
  SendMessageW(edit, WM_CHAR, 'x', 0);
  EXPECT_EQ(Text(), Shown(Line(1) + Line(2)));

  // The close box (through the system menu) and WM_CLOSE only hide it.
  struct Close {
    UINT message;
    WPARAM wparam;
  };
  for (const Close& c : {Close{WM_SYSCOMMAND, SC_CLOSE}, Close{WM_CLOSE, 0}}) {
    window_->Show();
    ASSERT_TRUE(window_->IsVisible());
    SendMessageW(window, c.message, c.wparam, 0);
    EXPECT_FALSE(window_->IsVisible()) << "message " << c.message;
    EXPECT_TRUE(IsWindow(window));
  }
  window_->PostAppendText(Line(3));
  window_->Show();
  ASSERT_TRUE(PumpUntil([&] { return Text().size() > Shown(Line(1) + Line(2)).size(); }));
  EXPECT_TRUE(window_->IsVisible());
  EXPECT_EQ(Text(), Shown(Line(1) + Line(2) + Line(3)));
}

// A long-running service: the control keeps the newest 4 MB in whole lines,
// also when lines are long enough to wrap (the control then counts more
// lines than the log has).
TEST_F(LogWindowTest, KeepsTheNewestFourMegabytesInWholeLines) {
  const std::string pad(200, 'x');
  constexpr int kLines = 30000;  // about 6 MB
  for (int i = 0; i < kLines; i += 1000) {
    std::string batch;
    for (int j = i; j < i + 1000; ++j) batch += "line " + std::to_string(j) + " " + pad + "\n";
    window_->PostAppendText(batch);
    PumpUntil([] { return false; }, std::chrono::milliseconds(1));
  }
  const std::string last = "line " + std::to_string(kLines - 1) + " ";
  ASSERT_TRUE(PumpUntil([&] { return Text().find(last) != std::string::npos; }));
  std::string text = Text();
  std::string lines;  // as logged, without the carriage returns
  for (char c : text) {
    if (c != '\r') lines += c;
  }
  // The newest 4 MB at least; cuts at the front come in chunks of an
  // eighth of that.
  EXPECT_LE(lines.size(), (size_t{4} << 20) + (size_t{4} << 20) / 8);
  EXPECT_GT(lines.size(), (size_t{4} << 20) - 300);
  EXPECT_EQ(lines.rfind("line ", 0), 0u) << lines.substr(0, 100);  // starts with a whole line
  EXPECT_EQ(text.substr(text.size() - pad.size() - 2), pad + "\r\n");
}

// The window's own thread writing while the queue is full appends what is
// queued and then its own text at once, instead of waiting for itself.
TEST_F(LogWindowTest, TheWindowThreadNeverWaitsForItself) {
  constexpr int kCapacity = static_cast<int>(LogTextQueue::kCapacity);
  std::atomic<int> queued{0};
  std::thread filler([this, &queued] {
    for (int i = 0; i < kCapacity + 1; ++i) {
      window_->PostAppendText(Line(i));
      ++queued;
    }
  });
  // Nothing takes texts out while this thread runs no loop: the filler
  // fills the queue, then waits for room for its last line.
  while (queued.load() < kCapacity) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  window_->PostAppendText("own line\n");
  filler.join();  // the owner's append made room
  std::string expected;
  for (int i = 0; i < kCapacity; ++i) expected += Line(i);
  expected += "own line\n" + Line(kCapacity);
  PumpUntil([&] { return Text().size() >= Shown(expected).size(); });
  EXPECT_EQ(Text(), Shown(expected));
}

}  // namespace
}  // namespace pelquin::desktop
