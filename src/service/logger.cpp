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

// Lines waiting for the writer. Beyond this the logger drops lines rather
// than make a server thread wait for a standard error nobody reads.
constexpr size_t kQueuedLinesLimit = 4096;
// How long one write to standard error may wait for room before the writer
// looks at its queue and its stop request again.
constexpr int kWriteSliceMs = 100;
// The start-up lines kept for the log file until it opens.
constexpr size_t kStartupTextLimit = 64 * 1024;

std::string StampedLine(std::string_view message) {
  platform::LocalTime t = platform::Env::Default()->Now();
  return FormatLogLine(t.year, t.month, t.day, t.hour, t.minute, t.second, message);
}

// Log lines go through a bounded queue to one writer thread, so that a
// standard error that blocks (a pipe nobody reads) or a slow sink never
// holds up the thread that logs.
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
    if (queue_.size() >= kQueuedLinesLimit) {
      ++dropped_;
      return;
    }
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

  void OpenFile(std::unique_ptr<RotatingLogFile> file, bool stderr_watched) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_file_ = std::move(file);
    pending_stderr_watched_ = stderr_watched;
  }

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
    // The writer ends once the queue is written or the grace is over,
    // whichever comes first; a blocked write sees the end of the grace at
    // its next slice.
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return finished_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty() && stopping_) break;
      std::deque<std::string> batch;
      batch.swap(queue_);
      size_t dropped = dropped_;
      dropped_ = 0;
      if (pending_file_) {
        // Taken over by this thread, which alone touches it from now on.
        file_ = std::move(pending_file_);
        stderr_watched_ = pending_stderr_watched_;
      }
      writing_ = true;
      lock.unlock();
      // The lines dropped while the queue was full came after this batch.
      if (dropped > 0) {
        batch.push_back(StampedLine("日志队列已满，丢弃了" + std::to_string(dropped) + "行日志"));
      }
      bool gave_up = !WriteBatch(batch);
      lock.lock();
      writing_ = false;
      idle_.notify_all();
      if (gave_up) break;
    }
    finished_ = true;
    idle_.notify_all();
  }

  // false once a stop's grace is over with lines not yet written.
  bool WriteBatch(const std::deque<std::string>& batch) {
    std::string text;
    for (const std::string& line : batch) text += line;
    {
      std::lock_guard<std::mutex> lock(sink_mutex_);
      if (mirror_) mirror_(text);
      if (sink_) {
        for (const std::string& line : batch) sink_(line);
        return true;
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
      if (!stderr_watched_) return true;
    } else if (startup_text_.size() + text.size() <= kStartupTextLimit) {
      startup_text_ += text;
    }
    // One write for the whole batch: a busy log costs one system call per
    // batch instead of one per line.
    return WriteToStderr(text);
  }

  bool WriteToStderr(std::string_view rest) {
    auto* env = platform::Env::Default();
    while (!rest.empty()) {
      size_t written = 0;
      platform::Status s = env->WriteOriginalStderrWithin(rest, kWriteSliceMs, &written);
      if (!s.ok()) return true;  // standard error is gone: the line is lost, the writer goes on
      rest.remove_prefix(written);
      if (!rest.empty() && GraceOver()) return false;
    }
    return true;
  }

  bool GraceOver() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_ && Clock::now() >= give_up_at_;
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // lines or a stop for the writer
  std::condition_variable idle_;  // the writer has caught up or ended
  std::deque<std::string> queue_;
  size_t dropped_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  bool finished_ = false;
  Clock::time_point give_up_at_;

  std::unique_ptr<RotatingLogFile> pending_file_;  // guarded by mutex_
  bool pending_stderr_watched_ = false;

  std::mutex sink_mutex_;
  LogSink sink_;
  LogSink mirror_;

  // The writer thread's own.
  std::unique_ptr<RotatingLogFile> file_;
  bool stderr_watched_ = true;
  std::string startup_text_;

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

void Log(std::string_view message) { Writer().Add(StampedLine(message)); }

void LogFatal(std::string_view message) {
  Log(message);
  FlushLog(std::chrono::seconds(1));
  std::_Exit(1);
}

void SetLogSink(LogSink sink) { Writer().SetSink(std::move(sink)); }

void SetLogMirror(LogSink mirror) { Writer().SetMirror(std::move(mirror)); }

bool FlushLog(std::chrono::milliseconds timeout) { return Writer().Flush(timeout); }

void OpenLogFile(const std::string& path, int64_t max_bytes) {
  Writer().OpenFile(std::make_unique<RotatingLogFile>(path, max_bytes),
                    platform::Env::Default()->OriginalStderrIsTerminalOrJournal());
}


}  // namespace pelquin::service
