// Log lines that clients of the push channel bring about, written so that
// no client can flood the log: text a client sent is cut short (and cannot
// start a line of its own), and a line that one client repeats is written
// once, followed by how often it came when the client says something else,
// leaves, or keeps repeating it for a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pelquin::webapi::push {

// The most of a client's text a log line shows.
inline constexpr size_t kMaxClientTextInLog = 200;

// `text` as a log line may show it: control characters as '?', and beyond
// `max` bytes cut at a character's start, with the length it had.
std::string CutClientText(std::string_view text, size_t max = kMaxClientTextInLog);

class ClientLogLines {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = std::function<void(std::string_view line)>;

  // Repeats held back longer than `summary_after` are told at the next one.
  explicit ClientLogLines(Writer write,
                          std::chrono::milliseconds summary_after = std::chrono::seconds(10));

  // Writes `line` for the client `source`, unless it is that client's
  // previous line again.
  void Write(const std::string& source, const std::string& line);
  // The client has gone: the repeats held back are told, then `last_line`.
  void End(const std::string& source, const std::string& last_line);

 private:
  struct Previous {
    std::string line;
    size_t repeats = 0;  // held back since it was written or last told
    Clock::time_point told;
  };
  // The line telling the repeats held back; empty when there are none.
  static std::string Summary(const Previous& previous);

  const Writer write_;
  const std::chrono::milliseconds summary_after_;
  std::mutex mutex_;
  std::map<std::string, Previous> previous_;
};

}  // namespace pelquin::webapi::push
