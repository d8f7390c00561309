// The reader lock. Every use of the reader, the fingerprint scanner, the
// camera and the sound holds it. Devices owns the one the service uses and
// hands it out as ReaderHold tokens; the web layer's router takes it for the
// routes that say so (see Router::Add), so no handler repeats the rule.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace pelquin::device {

// A lock that is not tied to a thread: the router takes it on an I/O thread
// (the busy answer must come at once) and the handler's worker gives it
// back as its answer goes out. Waiters are served in the order they came,
// and a request that waits for the lock waits without a thread (LockAsync),
// so that a hundred waiting requests never hold the workers the holder
// itself needs. The queue of requests is bounded, and a request whose
// caller has left can be taken out of it. Meets the standard's Lockable.
class ReaderLock {
 public:
  // Requests that may wait at once; more get the busy answer.
  static constexpr size_t kMaxQueued = 256;

  void lock();
  bool try_lock();
  void unlock();
  // Calls `on_acquired` once the lock is held for it: at once when it is
  // free, else from the unlock that hands it over. `on_acquired` must not
  // block; whoever it hands the lock to unlocks it. Returns a ticket for
  // Cancel, or 0 when kMaxQueued requests wait already (nothing is queued
  // then and `on_acquired` is dropped).
  uint64_t LockAsync(std::function<void()> on_acquired);
  // Takes a request out of the queue before its turn and drops its
  // `on_acquired` (and what that holds); false when it has had its turn.
  bool Cancel(uint64_t ticket);
  size_t queued();

 private:
  struct Waiter {
    std::function<void()> on_acquired;  // a request, or empty for lock()
    bool* granted = nullptr;            // lock(): set once it holds the lock
    uint64_t ticket = 0;                // a request's
  };
  std::mutex mutex_;
  std::condition_variable granted_;
  bool held_ = false;  // never false while someone waits: unlock hands it over
  std::deque<Waiter> waiters_;
  size_t queued_requests_ = 0;
  uint64_t last_ticket_ = 0;
};

}  // namespace pelquin::device
