#include "service/logger.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/env.h"
#include "service/rotating_log.h"

namespace pelquin::service {

namespace {

using Clock = std::chrono::steady_clock;

// Lines waiting for the writer, counted in lines and in bytes. Beyond
// either the logger drops lines rather than make a server thread wait, or
// hold more memory than a log is worth.
constexpr size_t kQueuedLinesLimit = 4096;
constexpr size_t kQueuedBytesLimit = 4 << 20;
// One entry's text beyond this is cut: no single line may take the queue.
constexpr size_t kMessageBytesLimit = 16 * 1024;
constexpr std::string_view kCutMark = "…(已截断)";
// Text written to the file but not yet taken by standard error. A standard
// error nobody reads holds no more than this; later lines are dropped from
// it (not from the file) and counted.
constexpr size_t kStderrBacklogLimit = 256 * 1024;
// How often the writer tries again a standard error that took nothing.
constexpr auto kStderrRetry = std::chrono::milliseconds(100);
// How long one write to standard error may wait for room while a stop's
// grace lasts.
constexpr int kStopWriteSliceMs = 100;
// The start-up lines kept for the log file until it opens.
constexpr size_t kStartupTextLimit = 64 * 1024;

std::string StampedLine(std::string_view message) {
  platform::LocalTime t = platform::Env::Default()->Now();
  return FormatLogLine(t.year, t.month, t.day, t.hour, t.minute, t.second, message);
}

// `message` cut to kMessageBytesLimit on a character boundary, marked.
std::string_view CutMessage(std::string_view message, std::string* cut) {
  if (message.size() <= kMessageBytesLimit) return message;
  size_t end = kMessageBytesLimit;
  // Not inside a UTF-8 sequence: back up over its continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  *cut = std::string(message.substr(0, end));
  *cut += kCutMark;
  return *cut;
}

// Log lines go through a bounded queue to one writer thread, so that a
// slow file or sink never holds up the thread that logs. The writer hands
// each batch to the file first and then to the standard error the process
// started with, which only gets what it takes at once: a standard error
// nobody reads (a pipe, a stopped terminal) never holds up the file.
class LogWriter {
 public:
  LogWriter() : thread_([this] { Run(); }) {}
  ~LogWriter() {
    Stop(std::chrono::milliseconds(1000));
    thread_.join();
  }

  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    if (queue_.size() >= kQueuedLinesLimit || queued_bytes_ + line.size() > kQueuedBytesLimit) {
      ++dropped_;
      return;
    }
    queued_bytes_ += line.size();
    queue_.push_back(std::move(line));
    wake_.notify_one();
  }

  void SetSink(LogSink sink) {
    Flush(std::chrono::seconds(5));
    std::lock_guard<std::mutex> lock(sink_mutex_);
    sink_ = std::move(sink);
  }

  void SetMirror(LogSink mirror) {
    Flush(std::chrono::seconds(5));
    std::lock_guard<std::mutex> lock(sink_mutex_);
    mirror_ = std::move(mirror);
  }

  void OpenFile(std::unique_ptr<RotatingLogFile> file) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_file_ = std::move(file);
  }

  // Waits until every queued line has reached the sink or the file;
  // standard error may still be behind.
  bool Flush(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !writing_; });
  }

  void Stop(std::chrono::milliseconds grace) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      give_up_at_ = Clock::now() + grace;
    }
    wake_.notify_one();
    // The writer ends once the queue and the standard error's backlog are
    // written or the grace is over, whichever comes first.
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return finished_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      auto has_work = [this] { return stopping_ || !queue_.empty(); };
      if (stderr_backlog_.empty()) {
        wake_.wait(lock, has_work);
      } else {
        wake_.wait_for(lock, kStderrRetry, has_work);
      }
      if (stopping_ && queue_.empty() &&
          (stderr_backlog_.empty() || Clock::now() >= give_up_at_)) {
        break;
      }
      std::deque<std::string> batch;
      batch.swap(queue_);
      queued_bytes_ = 0;
      size_t dropped = dropped_;
      dropped_ = 0;
      if (pending_file_) file_ = std::move(pending_file_);  // this thread's alone from now on
      const bool stopping = stopping_;
      writing_ = true;
      lock.unlock();
      // The lines dropped while the queue was full came after this batch.
      if (dropped > 0) {
        batch.push_back(StampedLine("日志队列已满，丢弃了" + std::to_string(dropped) + "行日志"));
      }
      if (!batch.empty()) WriteBatch(batch);
      WriteStderrBacklog(stopping);
      lock.lock();
      writing_ = false;
      idle_.notify_all();
    }
    finished_ = true;
    idle_.notify_all();
  }

  void WriteBatch(const std::deque<std::string>& batch) {
    std::string text;
    for (const std::string& line : batch) text += line;
    {
      std::lock_guard<std::mutex> lock(sink_mutex_);
      if (mirror_) mirror_(text);
      if (sink_) {
        for (const std::string& line : batch) sink_(line);
        return;
      }
    }
    if (file_) {
      if (!startup_text_.empty()) {
        file_->Append(startup_text_);
        startup_text_.clear();
        startup_text_.shrink_to_fit();
      }
      // A file that cannot be written loses the text: nothing else would
      // take it without growing without bound.
      file_->Append(text);
    } else if (startup_text_.size() + text.size() <= kStartupTextLimit) {
      startup_text_ += text;
    }
    if (!stderr_usable_) return;
    for (const std::string& line : batch) {
      if (stderr_backlog_.size() + line.size() > kStderrBacklogLimit) {
        ++stderr_dropped_;
      } else {
        stderr_backlog_ += line;
      }
    }
  }

  // Gives standard error what it takes without waiting (while stopping,
  // what it takes within the grace). Once it has taken everything, a line
  // says how many lines it missed.
  void WriteStderrBacklog(bool stopping) {
    auto* env = platform::Env::Default();
    while (!stderr_backlog_.empty()) {
      size_t written = 0;
      platform::Status s = env->WriteOriginalStderrWithin(
          stderr_backlog_, stopping ? kStopWriteSliceMs : 0, &written);
      if (!s.ok()) {
        // No standard error of its own, or it is gone: nothing will take
        // the lines.
        stderr_usable_ = false;
        stderr_backlog_.clear();
        return;
      }
      stderr_backlog_.erase(0, written);
      if (!stderr_backlog_.empty() && (!stopping || GraceOver())) return;
      if (stderr_backlog_.empty() && stderr_dropped_ > 0) {
        stderr_backlog_ = StampedLine("标准错误输出无人读取，其中丢弃了" +
                                      std::to_string(stderr_dropped_) + "行日志");
        stderr_dropped_ = 0;
      }
    }
  }

  bool GraceOver() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_ && Clock::now() >= give_up_at_;
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // lines or a stop for the writer
  std::condition_variable idle_;  // the writer has caught up or ended
  std::deque<std::string> queue_;
  size_t queued_bytes_ = 0;
  size_t dropped_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  bool finished_ = false;
  Clock::time_point give_up_at_;
  std::unique_ptr<RotatingLogFile> pending_file_;  // guarded by mutex_

  std::mutex sink_mutex_;
  LogSink sink_;
  LogSink mirror_;

  // The writer thread's own.
  std::unique_ptr<RotatingLogFile> file_;
  std::string startup_text_;
  bool stderr_usable_ = true;  // until writing shows there is none
  std::string stderr_backlog_;
  size_t stderr_dropped_ = 0;

  std::thread thread_;  // last: starts once everything above exists
};

LogWriter& Writer() {
  static LogWriter writer;
  return writer;
}

}  // namespace

std::string FormatLogLine(int year, int month, int day, int hour, int minute, int second,
                          std::string_view message) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", year, month, day, hour,
                minute, second);
  std::string line = stamp;
  // One entry, one line: line breaks inside a message (a library's error
  // text) are joined with a blank.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.remove_suffix(1);
  }
  for (size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      line.push_back(' ');
    } else {
      line.push_back(c);
    }
  }
  line.push_back('\n');
  return line;
}

void Log(std::string_view message) {
  std::string cut;
  Writer().Add(StampedLine(CutMessage(message, &cut)));
}

void LogFatal(std::string_view message) {
  Log(message);
  FlushLog(std::chrono::seconds(1));
  std::_Exit(1);
}

void SetLogSink(LogSink sink) { Writer().SetSink(std::move(sink)); }

void SetLogMirror(LogSink mirror) { Writer().SetMirror(std::move(mirror)); }

bool FlushLog(std::chrono::milliseconds timeout) { return Writer().Flush(timeout); }

void OpenLogFile(const std::string& path, int64_t max_bytes) {
  Writer().OpenFile(std::make_unique<RotatingLogFile>(path, max_bytes));
}


}  // namespace pelquin::service
