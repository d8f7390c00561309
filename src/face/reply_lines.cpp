/*
 * A thread of its own reads the child's output and cuts it into lines, which Next hands out one by
 * one with a deadline. Both sides meet in the queue and flags under one mutex, and the blocking
 * read is made outside it so that Next can still time out.
 */
#include "face/reply_lines.h"

#include <utility>

namespace pelquin::face {

namespace {
constexpr size_t kReadChunk = 4096;
}  // namespace

ReplyLines::ReplyLines(platform::ChildProcess* child)
    : child_(child), thread_([this] { Pump(); }) {}

// The join returns only once Pump has seen the output end or fail, so the child must be ended
// before this runs.
ReplyLines::~ReplyLines() { thread_.join(); }

void ReplyLines::Pump() {
  for (;;) {
    std::string chunk;
    platform::Status s = child_->Read(&chunk, kReadChunk);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!s.ok() || chunk.empty()) {
      ended_ = true;
      end_status_ = s.ok() ? platform::Status::Closed("EOF") : s;
      arrived_.notify_all();
      return;
    }
    // An endless line is not kept: past the cap the rest is dropped until
    // the program is ended.
    if (overlong_) continue;
    // A chunk may end mid-line; `partial_` carries the rest over to the next read. The line feed
    // stays in the stored line.
    for (char c : chunk) {
      partial_.push_back(c);
      if (c == '\n') {
        lines_.push_back(std::move(partial_));
        partial_.clear();
      } else if (partial_.size() >= kMaxReplyLine) {
        overlong_ = true;
        partial_.clear();
        break;
      }
    }
    arrived_.notify_all();
  }
}

platform::Status ReplyLines::Next(std::string* line,
                                  std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Complete lines are handed out first, so those that came before an overlong line or the end are
  // still delivered.
  arrived_.wait_until(lock, deadline, [this] { return !lines_.empty() || overlong_ || ended_; });
  if (!lines_.empty()) {
    *line = std::move(lines_.front());
    lines_.pop_front();
    return platform::Status::Ok();
  }
  if (overlong_) {
    return platform::Status::Invalid("reply line longer than " + std::to_string(kMaxReplyLine) +
                                     " bytes");
  }
  if (ended_) return end_status_;
  return platform::Status::TimedOut("no reply line in time");
}

bool ReplyLines::TakeLeftover() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unfinished line counts too, as its remainder would otherwise run into the next reply.
  const bool any = !lines_.empty() || !partial_.empty() || overlong_;
  lines_.clear();
  partial_.clear();
  return any;
}

}  // namespace pelquin::face
