#include "webapi/push/client_log_lines.h"

namespace pelquin::webapi::push {

std::string CutClientText(std::string_view text, size_t max) {
  size_t keep = text.size();
  if (keep > max) {
    keep = max;
    // Back to the start of a character, so that the cut leaves valid UTF-8.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string shown(text.substr(0, keep));
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  if (keep < text.size()) shown += "… (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

ClientLogLines::ClientLogLines(Writer write, std::chrono::milliseconds summary_after)
    : write_(std::move(write)), summary_after_(summary_after) {}

std::string ClientLogLines::Summary(const Previous& previous) {
  if (previous.repeats == 0) return "";
  return previous.line + " … repeated " + std::to_string(previous.repeats) + " times";
}

void ClientLogLines::Write(const std::string& source, const std::string& line) {
  std::string summary;
  bool write_line = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Previous& previous = previous_[source];
    const auto now = Clock::now();
    if (previous.line == line && !line.empty()) {
      ++previous.repeats;
      write_line = false;
      if (now - previous.told < summary_after_) return;
    }
    summary = Summary(previous);
    previous.repeats = 0;
    previous.told = now;
    if (write_line) previous.line = line;
  }
  // Written outside the lock: a client's lines come as its frames are
  // handled, one after the other (posts that overlap may swap two lines).
  if (!summary.empty()) write_(summary);
  if (write_line) write_(line);
}

void ClientLogLines::End(const std::string& source, const std::string& last_line) {
  std::string summary;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = previous_.find(source);
    if (it != previous_.end()) {
      summary = Summary(it->second);
      previous_.erase(it);
    }
  }
  if (!summary.empty()) write_(summary);
  write_(last_line);
}

}  // namespace pelquin::webapi::push
