// How much text the log window keeps: the newest lines up to a byte limit,
// so that a service left running for weeks neither grows without bound nor
// slows down as its text grows. The log itself keeps every line.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

namespace pelquin::desktop {

class LogTextBudget {
 public:
  static constexpr size_t kDefaultLimit = size_t{4} << 20;

  // `slack_bytes` lets the text grow that much past the limit before it is
  // cut back to the limit in one go: for a view where a cut at the front
  // moves the whole text, one large cut now and then costs far less than a
  // small one at every append.
  explicit LogTextBudget(size_t limit_bytes = kDefaultLimit, size_t slack_bytes = 0)
      : limit_(limit_bytes), slack_(slack_bytes) {}

  // Records text appended at the end (whole lines, each ending in a line
  // feed) and says how many of the oldest lines must now leave the view. The
  // newest line always stays, even when it alone is over the limit.
  size_t Append(std::string_view text);

  size_t bytes() const { return bytes_; }
  size_t lines() const { return line_bytes_.size(); }

 private:
  const size_t limit_;
  const size_t slack_;
  std::deque<size_t> line_bytes_;
  size_t bytes_ = 0;
};

}  // namespace pelquin::desktop
