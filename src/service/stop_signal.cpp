#include "service/stop_signal.h"

#include <condition_variable>
#include <mutex>

namespace pelquin::service {

namespace {

using Clock = std::chrono::steady_clock;

// How often a pause looks at its caller's connection: it learns of a
// hang-up from a flag, not from a wake-up.
constexpr std::chrono::milliseconds kCallerCheck{50};

struct StopState {
  std::mutex mutex;
  std::condition_variable stopped;
  std::atomic<bool> stopping{false};
};

StopState& State() {
  static StopState* state = new StopState();  // pauses may run until the process ends
  return *state;
}

thread_local std::shared_ptr<const std::atomic<bool>> caller_gone;

bool CallerGone() { return caller_gone && caller_gone->load(); }

}  // namespace

void RequestStop() {
  StopState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
  }
  s.stopped.notify_all();
}

bool StopRequested() { return State().stopping.load(); }

bool Pause(std::chrono::milliseconds pause) {
  StopState& s = State();
  const auto end = Clock::now() + pause;
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    if (s.stopping.load() || CallerGone()) return false;
    const auto now = Clock::now();
    if (now >= end) return true;
    auto slice = end - now;
    if (caller_gone && slice > kCallerCheck) slice = kCallerCheck;
    s.stopped.wait_for(lock, slice);
  }
}

CallerGoneScope::CallerGoneScope(std::shared_ptr<const std::atomic<bool>> gone)
    : previous_(std::move(caller_gone)) {
  caller_gone = std::move(gone);
}

CallerGoneScope::~CallerGoneScope() { caller_gone = std::move(previous_); }

}  // namespace pelquin::service
