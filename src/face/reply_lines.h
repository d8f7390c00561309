// The face program's standard output as lines, read on a thread of this
// object's own from the moment the program starts: an exchange waits for
// a line with a deadline (never for the end of the output, which a helper
// of the program may hold open), sees what an earlier exchange left
// unread, and never holds more than one line's cap of an endless line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/env.h"

namespace pelquin::face {

// The longest reply line: the protocol's lines are a key and a short text.
inline constexpr size_t kMaxReplyLine = 4096;

class ReplyLines {
 public:
  // Reads `child`'s output until it ends. The owner kills the child (and
  // with it whatever holds its output) before this object goes: the thread
  // is joined then.
  explicit ReplyLines(platform::ChildProcess* child);
  ~ReplyLines();
  ReplyLines(const ReplyLines&) = delete;
  ReplyLines& operator=(const ReplyLines&) = delete;

  // The next line with its line feed. An error when none comes by
  // `deadline` (kTimedOut), the output ended (kClosed), or a line grew past
  // kMaxReplyLine (kInvalid).
  platform::Status Next(std::string* line, std::chrono::steady_clock::time_point deadline);
  // Whether output is there that no exchange has asked for (a late or extra
  // reply, part of a line); it is dropped.
  bool TakeLeftover();

 private:
  void Pump();

  platform::ChildProcess* child_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  std::string partial_;
  bool ended_ = false;
  bool overlong_ = false;
  platform::Status end_status_;
  std::thread thread_;  // last: starts once the rest exists
};

}  // namespace pelquin::face
