// The service's log lines, collected while a test looks at them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "service/logger.h"

namespace pelquin::testing {

// Collects every log line while it lives.
class LogCapture {
 public:
  LogCapture() {
    service::SetLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { service::SetLogSink(nullptr); }

  // The messages, without their time stamp ("YYYY/MM/DD hh:mm:ss ") and
  // final line feed.
  std::vector<std::string> Messages() {
    service::FlushLog();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> messages;
    for (const std::string& line : lines_) {
      std::string message = line.size() > 20 ? line.substr(20) : line;
      if (!message.empty() && message.back() == '\n') message.pop_back();
      messages.push_back(message);
    }
    return messages;
  }
  bool Contains(const std::string& message) {
    for (const std::string& m : Messages()) {
      if (m == message) return true;
    }
    return false;
  }
  // How many messages end with `message`.
  int Count(const std::string& message) {
    int n = 0;
    for (const std::string& m : Messages()) n += m.ends_with(message) ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace pelquin::testing
