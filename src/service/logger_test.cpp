#include "service/logger.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace pelquin::service {
namespace {

// A sink that holds the writer on its first line until released, as a
// standard error that nobody reads would.
class StuckSink {
 public:
  LogSink sink() {
    return [this](const std::string& line) {
      std::unique_lock<std::mutex> lock(mutex_);
      lines_.push_back(line);
      released_cv_.wait(lock, [this] { return released_; });
    };
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<std::string> lines_;
};

TEST(LoggerTest, AnEntryIsOneLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "2026/01/02 03:04:05 plain\n"},
      {"ends with a break\n", "2026/01/02 03:04:05 ends with a break\n"},
      {"compressBmp fail,err= line one\nline two\r\nline three\r\n",
       "2026/01/02 03:04:05 compressBmp fail,err= line one line two line three\n"},
      {"", "2026/01/02 03:04:05 \n"},
  };
  for (const auto& [message, line] : cases) {
    EXPECT_EQ(FormatLogLine(2026, 1, 2, 3, 4, 5, message), line) << message;
  }
}

TEST(LoggerTest, AFullQueueDropsLinesAndSaysHowMany) {
  StuckSink stuck;
  SetLogSink(stuck.sink());
  const int kLines = 10000;
  // Logging never waits for the stuck writer.
  for (int i = 0; i < kLines; ++i) Log("line " + std::to_string(i));
  stuck.Release();
  ASSERT_TRUE(FlushLog());
  std::vector<std::string> lines = stuck.lines();
  SetLogSink(nullptr);

  ASSERT_GE(lines.size(), 2u);
  // Every line was written or counted, in order: a notice of dropped lines
  // stands where they would have been (under load the writer may take a
  // first batch only when the queue is already full, so a notice can also
  // stand in the middle), and the last entry is one.
  const std::string prefix = "日志队列已满，丢弃了";
  EXPECT_NE(lines.back().find(prefix), std::string::npos) << lines.back();
  int next = 0;
  int dropped = 0;
  for (const std::string& line : lines) {
    const size_t at = line.find(prefix);
    if (at != std::string::npos) {
      const int count = std::stoi(line.substr(at + prefix.size()));
      EXPECT_GT(count, 0) << line;
      next += count;
      dropped += count;
      continue;
    }
    EXPECT_NE(line.find(" line " + std::to_string(next) + "\n"), std::string::npos) << line;
    ++next;
  }
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(next, kLines);
}

}  // namespace
}  // namespace pelquin::service
