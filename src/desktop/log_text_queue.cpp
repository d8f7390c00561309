/*
 * A bounded first-in, first-out queue under one mutex: Push waits on room_ while it is full, and
 * TakeAll and Close wake the waiters.
 */
#include "desktop/log_text_queue.h"

namespace pelquin::desktop {

void LogTextQueue::SetOwnerThread(std::thread::id owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = owner;
}

LogTextQueue::PushResult LogTextQueue::Push(std::string&& text) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Tested before the wait, and text is not moved from here, so the owner can still append it
  // itself.
  if (texts_.size() >= capacity_ && std::this_thread::get_id() == owner_) {
    return PushResult::kOwnerAppends;
  }
  room_.wait(lock, [this] { return closed_ || texts_.size() < capacity_; });
  if (closed_) return PushResult::kDropped;
  texts_.push_back(std::move(text));
  return PushResult::kQueued;
}

std::vector<std::string> LogTextQueue::TakeAll() {
  std::vector<std::string> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.reserve(texts_.size());
    for (std::string& text : texts_) taken.push_back(std::move(text));
    texts_.clear();
  }
  // The whole queue was emptied, so several waiting writers may now fit.
  room_.notify_all();
  return taken;
}

void LogTextQueue::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    texts_.clear();
  }
  room_.notify_all();
}

}  // namespace pelquin::desktop
