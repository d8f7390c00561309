/*
 * Keeps only the byte length of each line, not its text, so the caller's view must drop exactly
 * the number of lines Append returns to stay in step.
 */
#include "desktop/log_text_budget.h"

namespace pelquin::desktop {

size_t LogTextBudget::Append(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t length = (end == std::string_view::npos ? text.size() : end + 1) - start;
    line_bytes_.push_back(length);
    bytes_ += length;
    start += length;
  }
  size_t dropped = 0;
  if (bytes_ <= limit_ + slack_) return 0;
  while (bytes_ > limit_ && line_bytes_.size() > 1) {
    bytes_ -= line_bytes_.front();
    line_bytes_.pop_front();
    ++dropped;
  }
  return dropped;
}

}  // namespace pelquin::desktop
