// The Windows log window's appends at its 4 MB budget: once the EDIT
// control is full, every append also cuts the oldest lines at the front,
// which moves the whole text. Fills the window to the budget, then appends
// single log lines one message at a time, as the logger hands them over,
// and prints what one append costs on an empty window and on a full one.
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

}  // namespace

int main() {
  std::unique_ptr<pelquin::desktop::LogWindow> window;
  if (!pelquin::desktop::LogWindow::Create("log window bench", &window).ok()) {
    std::fprintf(stdout, "log window bench: cannot make the window\n");
    return 1;
  }
  constexpr int kTimed = 3000;
  std::vector<double> empty = TimeAppends(window.get(), 0, kTimed);

  // To the budget and past it, in large batches (cheap: one cut each).
  int next = kTimed;
  const size_t line_bytes = Line(next).size();
  const int to_fill =
      static_cast<int>(pelquin::desktop::LogTextBudget::kDefaultLimit / line_bytes) + 1000;
  auto fill_start = Clock::now();
  for (int done = 0; done < to_fill; done += 1000) {
    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += Line(next++);
    window->PostAppendText(batch);
    PumpPending();
  }
  double fill_seconds = std::chrono::duration<double>(Clock::now() - fill_start).count();
  int length = GetWindowTextLengthW(window->edit());

  std::vector<double> full = TimeAppends(window.get(), next, kTimed);
  auto total = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / 1000.0;
  };
  std::fprintf(stdout,
               "log window (EDIT): %d single-line appends, empty window: median %.1f us, p99 %.1f "
               "us, max %.1f us, %.1f ms in all\n",
               kTimed, At(empty, 0.5), At(empty, 0.99), At(empty, 1.0), total(empty));
  std::fprintf(stdout,
               "log window (EDIT): filled to %d UTF-16 units in %.2f s; %d single-line appends at "
               "the budget: median %.1f us, p99 %.1f us, max %.1f us, %.1f ms in all\n",
               length, fill_seconds, kTimed, At(full, 0.5), At(full, 0.99), At(full, 1.0),
               total(full));
  window->StopReceiving();
  return 0;
}
