#include "device/reader_lock.h"

namespace pelquin::device {

void ReaderLock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  if (!held_) {
    held_ = true;
    return;
  }
  bool granted = false;
  waiters_.push_back({nullptr, &granted});
  granted_.wait(guard, [&granted] { return granted; });
}

bool ReaderLock::try_lock() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

uint64_t ReaderLock::LockAsync(std::function<void()> on_acquired) {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (held_ && queued_requests_ >= kMaxQueued) return 0;
    ticket = ++last_ticket_;
    if (held_) {
      waiters_.push_back({std::move(on_acquired), nullptr, ticket});
      ++queued_requests_;
      return ticket;
    }
    held_ = true;
  }
  on_acquired();
  return ticket;
}

bool ReaderLock::Cancel(uint64_t ticket) {
  std::function<void()> dropped;  // goes after the mutex is released
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
    if (it->ticket != ticket || it->granted != nullptr) continue;
    dropped = std::move(it->on_acquired);
    waiters_.erase(it);
    --queued_requests_;
    return true;
  }
  return false;
}

size_t ReaderLock::queued() {
  std::lock_guard<std::mutex> guard(mutex_);
  return queued_requests_;
}

namespace {
// Hand-overs found while this thread already hands the lock over: dropping
// a request's work (at a stop) gives the lock back from inside the
// previous hand-over, and a long queue must not nest that deeper and deeper.
thread_local bool handing_over = false;
thread_local std::deque<std::function<void()>> deferred;
}  // namespace

void ReaderLock::unlock() {
  std::function<void()> next;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes to the first waiter without ever being free.
    Waiter waiter = std::move(waiters_.front());
    waiters_.pop_front();
    if (waiter.granted) {
      *waiter.granted = true;
      granted_.notify_all();
      return;
    }
    next = std::move(waiter.on_acquired);
    --queued_requests_;
  }
  if (handing_over) {
    deferred.push_back(std::move(next));
    return;
  }
  handing_over = true;
  for (;;) {
    next();
    next = nullptr;  // what it held may give the lock back: that lands in `deferred`
    if (deferred.empty()) break;
    next = std::move(deferred.front());
    deferred.pop_front();
  }
  handing_over = false;
}

}  // namespace pelquin::device
