/*
 * Keeps a flag under a mutex that is held only while the flag is read or changed, so one thread
 * may take the lock and another give it back.
 */
#include "webapi/reader_lock.h"

namespace pelquin::webapi {

void ReaderLock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  freed_.wait(guard, [this] { return !held_; });
  held_ = true;
}

bool ReaderLock::try_lock() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

void ReaderLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    held_ = false;
  }
  freed_.notify_one();
}

ReaderLock& readerMutex() {
  static ReaderLock lock;
  return lock;
}

}  // namespace pelquin::webapi
