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

TEST(LoggerTest, HugeLinesAreCutAndCountAgainstTheQueuesBytes) {
  StuckSink stuck;
  SetLogSink(stuck.sink());
  // A message of one megabyte of three-byte characters: cut on a character
  // boundary. Then far more such lines than 4 MB of queue holds.
  std::string huge;
  while (huge.size() < (1 << 20)) huge += "证";
  for (int i = 0; i < 1000; ++i) Log(huge);
  stuck.Release();
  ASSERT_TRUE(FlushLog());
  std::vector<std::string> lines = stuck.lines();
  SetLogSink(nullptr);

  size_t cut_lines = 0;
  int dropped = 0;
  const std::string notice = "日志队列已满，丢弃了";
  for (const std::string& line : lines) {
    if (const size_t at = line.find(notice); at != std::string::npos) {
      dropped += std::stoi(line.substr(at + notice.size()));
      continue;
    }
    ++cut_lines;
    EXPECT_LE(line.size(), 16 * 1024 + 64u);
    EXPECT_NE(line.find("证证…(已截断)\n"), std::string::npos) << line.substr(line.size() - 40);
  }
  // Every line written or counted. The queue holds 4 MB of such lines (256),
  // beside what the writer took before it stuck: most were dropped, where
  // a bound in lines alone (4096) would have queued them all.
  EXPECT_EQ(cut_lines + dropped, 1000u);
  EXPECT_GT(dropped, 500);
  EXPECT_NE(lines.back().find(notice), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace pelquin::service
