// Standard error and standard output: the crash log taking standard error's
// place, and writes to the standard error the process started with that
// give up after a while when nobody reads it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/env.h"

namespace pelquin::platform {

class StandardStreams {
 public:
  // Keeps its own handle of the standard error the process started with.
  StandardStreams();
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  Status RedirectToFile(const std::string& path);
  void WriteOriginal(std::string_view text);
  Status WriteOriginalWithin(std::string_view text, int timeout_ms, size_t* written);
  void WriteStdout(std::string_view text);
  // Whether the process started with a console as its standard error.
  bool OriginalIsConsole() const { return original_is_console_; }

 private:
  // A piece of text that a thread of its own is writing to a pipe.
  struct PipeWrite {
    std::string text;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    unsigned long error = 0;
    void* thread = nullptr;  // the writing thread, for cancelling its write
  };

  // The standard error to write to: the original one, or the current one
  // when the process started without.
  void* Target() const;
  // Waits for the pipe write under way until `deadline_ms` (GetTickCount64
  // time; 0 waits as long as it takes). true, with its error, once it has
  // ended and its thread is joined; true also when none was under way.
  bool FinishPipeWrite(unsigned long long deadline_ms, unsigned long* error);
  Status StartPipeWrite(std::string_view text);

  void* original_ = nullptr;
  bool original_is_pipe_ = false;
  bool original_is_console_ = false;
  std::mutex mutex_;  // writes to standard error, one at a time
  std::unique_ptr<PipeWrite> pipe_write_;
  std::thread pipe_writer_;
  std::mutex stdout_mutex_;
};

}  // namespace pelquin::platform
