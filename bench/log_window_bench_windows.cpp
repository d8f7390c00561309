// The Windows log window's appends at its 4 MB budget: once the EDIT
// control is full, the oldest lines are cut at the front, which moves the
// whole text (the window lets it grow an eighth past the budget and cuts
// that back in one go). Fills the window to the budget, then appends
// single log lines one message at a time, as the logger hands them over,
// and prints what one append costs on an empty window and on a full one,
// and what a cut of one line at the front of the full control costs.
// Run under Wine on an X display (xvfb-run) or on Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/log_text_budget.h"
#include "desktop/windows/log_window.h"

namespace {

using Clock = std::chrono::steady_clock;

void PumpPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

std::string Line(int n) {
  return "2026/12/16 03:00:00 writer 1 line " + std::to_string(n) +
         " 读卡器连接成功 port 1001 " + std::string(40, 'x') + "\n";
}

// Microseconds for each of `count` single-line appends, from the post to
// the line being in the control.
std::vector<double> TimeAppends(pelquin::desktop::LogWindow* window, int first, int count) {
  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(count));
  for (int i = first; i < first + count; ++i) {
    auto start = Clock::now();
    window->PostAppendText(Line(i));
    PumpPending();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros;
}

double At(const std::vector<double>& sorted, double q) {
  return sorted.empty() ? 0.0 : sorted[static_cast<size_t>(q * (sorted.size() - 1))];
}


// Microseconds for each of `count` cuts of one line at the front of the
// control, as a window without slack would make at every append once full.
std::vector<double> TimeFrontCuts(pelquin::desktop::LogWindow* window, int count) {
  const size_t line_units = Line(0).size() + 1;  // about: "\r\n", one unit per ASCII byte
  std::vector<double> micros;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    SendMessageW(window->edit(), EM_SETSEL, 0, static_cast<LPARAM>(line_units));
    SendMessageW(window->edit(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  return micros;
}

double Total(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / 1000.0;
}

}  // namespace

int main() {
  std::unique_ptr<pelquin::desktop::LogWindow> window;
  if (!pelquin::desktop::LogWindow::Create("log window bench", &window).ok()) {
    std::fprintf(stdout, "log window bench: cannot make the window\n");
    return 1;
  }
  // Under Wine every single append costs tens of milliseconds whatever the
  // length of the text, so the timed runs are short.
  constexpr int kTimedEmpty = 300;
  std::vector<double> empty = TimeAppends(window.get(), 0, kTimedEmpty);
  std::fprintf(stdout,
               "log window (EDIT): %d single-line appends, empty window: median %.1f us, p99 %.1f "
               "us, max %.1f us, %.1f ms in all\n",
               kTimedEmpty, At(empty, 0.5), At(empty, 0.99), At(empty, 1.0), Total(empty));
  std::fflush(stdout);

  // Up to 100 lines short of the window's cut (budget and slack), in
  // large batches.
  using pelquin::desktop::LogTextBudget;
  using pelquin::desktop::LogWindow;
  int next = kTimedEmpty;
  const size_t line_bytes = Line(99999).size();  // the lines' numbers have five digits there
  const int to_fill =
      static_cast<int>((LogTextBudget::kDefaultLimit + LogWindow::kTrimSlack) / line_bytes) - 100 -
      kTimedEmpty;
  auto fill_start = Clock::now();
  for (int done = 0; done < to_fill;) {
    std::string batch;
    for (int i = 0; i < 1000 && done < to_fill; ++i, ++done) batch += Line(next++);
    window->PostAppendText(batch);
    PumpPending();
  }
  double fill_seconds = std::chrono::duration<double>(Clock::now() - fill_start).count();
  std::fprintf(stdout, "log window (EDIT): filled to %d UTF-16 units in %.2f s\n",
               GetWindowTextLengthW(window->edit()), fill_seconds);
  std::fflush(stdout);

  // Single lines across the one cut back to the budget.
  constexpr int kTimedFull = 300;
  std::vector<double> full = TimeAppends(window.get(), next, kTimedFull);
  next += kTimedFull;
  std::fprintf(stdout,
               "log window (EDIT): %d single-line appends at the budget, one cutting the front "
               "back: median %.1f us, p99 %.1f us, max %.1f us, %.1f ms in all; %d UTF-16 units "
               "after\n",
               kTimedFull, At(full, 0.5), At(full, 0.99), At(full, 1.0), Total(full),
               GetWindowTextLengthW(window->edit()));
  std::fflush(stdout);

  constexpr int kCuts = 20;
  std::vector<double> cuts = TimeFrontCuts(window.get(), kCuts);
  std::fprintf(stdout,
               "log window (EDIT): one line cut at the front of the full control: median %.1f us, "
               "max %.1f us (%d cuts)\n",
               At(cuts, 0.5), At(cuts, 1.0), kCuts);
  window->StopReceiving();
  return 0;
}
