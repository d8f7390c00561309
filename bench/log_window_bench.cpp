// The log window under a flood of log lines: four threads log 50,000 lines
// each through the service's logger while the window's thread runs GTK's
// main loop. Prints lines per second, how far the window lags behind, and
// resident memory as the view fills and after (the view keeps the newest
// 4 MB, so memory should stay flat once it is full). Standard error, the
// log's other output, gets every line; bench/log_window_bench.sh checks it.
// Run on an X display (the script starts Xvfb).
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/gtk/log_window.h"
#include "service/logger.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 50000;

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
  }
  return -1;
}

int64_t MicrosSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stdout, "log window bench: no X display\n");
    return 1;
  }
  std::unique_ptr<pelquin::desktop::LogWindow> window;
  if (!pelquin::desktop::LogWindow::Create("log window bench", &window).ok()) return 1;

  const Clock::time_point start = Clock::now();
  std::atomic<int64_t> received{0};
  pelquin::desktop::LogWindow* w = window.get();
  pelquin::service::SetLogMirror([&received, w](const std::string& lines) {
    received += std::count(lines.begin(), lines.end(), '\n');
    w->PostAppendText(lines);
  });
  // The window's lag: each message ends in the time it was logged; after
  // each turn of the loop the newest line shown tells how old it is.
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(window->text_view());
  std::vector<int64_t> lags;
  std::string last_seen;
  auto sample_lag = [&] {
    GtkTextIter from, end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_get_iter_at_line(buffer, &from, std::max(0, gtk_text_buffer_get_line_count(buffer) - 2));
    gchar* text = gtk_text_buffer_get_text(buffer, &from, &end, FALSE);
    std::string line = text;
    g_free(text);
    if (line.empty() || line == last_seen) return;
    last_seen = line;
    size_t at = line.rfind(" at ");
    if (at == std::string::npos) return;
    lags.push_back(MicrosSince(start) - std::stoll(line.substr(at + 4)));
  };

  long rss_before = ResidentKilobytes();
  std::vector<std::thread> writers;
  std::atomic<int> done{0};
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t, &done, start] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        pelquin::service::Log("writer " + std::to_string(t) + " line " + std::to_string(i) +
                              " at " + std::to_string(MicrosSince(start)));
        // Bursts of 100 lines a millisecond per writer: 400,000 lines a
        // second from the four, far beyond what a service logs.
        if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ++done;
    });
  }
  long rss_half = 0;
  const int64_t total = int64_t{kThreads} * kLinesPerThread;
  // Until every writer is done and every line has been handed over (lines
  // the logger had to drop never come: the script counts those).
  for (;;) {
    if (done.load() == kThreads && received.load() >= total && !gtk_events_pending()) break;
    if (rss_half == 0 && received.load() >= total / 2) rss_half = ResidentKilobytes();
    if (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
      sample_lag();
    } else if (done.load() == kThreads && pelquin::service::FlushLog(std::chrono::milliseconds(1)) &&
               !gtk_events_pending()) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  for (std::thread& t : writers) t.join();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  double seconds = MicrosSince(start) / 1e6;
  long rss_after = ResidentKilobytes();

  std::sort(lags.begin(), lags.end());
  auto at = [&](double q) { return lags.empty() ? 0.0 : lags[size_t(q * (lags.size() - 1))] / 1000.0; };
  std::fprintf(stdout,
               "log window: %lld lines in %.2f s = %.0f lines/s; window lag median %.1f ms, p99 "
               "%.1f ms, max %.1f ms; RSS %ld kB before, %ld kB at half, %ld kB after\n",
               static_cast<long long>(received.load()), seconds, received.load() / seconds, at(0.5),
               at(0.99), at(1.0), rss_before, rss_half, rss_after);
  pelquin::service::SetLogMirror(nullptr);
  window->StopReceiving();
  return 0;
}
