// Pauses of the waiting loops (reading attempts, card resets, the read loop,
// the reader search) that end early when the service stops, or when the
// caller who waits for the loop's answer has gone.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace pelquin::service {

// From now on every pause ends at once. Called once, at shutdown.
void RequestStop();
bool StopRequested();

// Sleeps for `pause`; false when it ended early because the service stops
// or the current thread's caller is gone (see CallerGoneScope).
bool Pause(std::chrono::milliseconds pause);

// While it lives, the pauses of the current thread also end once `gone`
// is set (the connection of the request being handled has closed).
class CallerGoneScope {
 public:
  explicit CallerGoneScope(std::shared_ptr<const std::atomic<bool>> gone);
  ~CallerGoneScope();
  CallerGoneScope(const CallerGoneScope&) = delete;
  CallerGoneScope& operator=(const CallerGoneScope&) = delete;

 private:
  std::shared_ptr<const std::atomic<bool>> previous_;
};

}  // namespace pelquin::service
