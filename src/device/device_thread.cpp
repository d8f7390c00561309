/*
 * Runs one family's calls on a single thread while the callers watch the clock. A job goes from
 * queue_ to running_ and is then marked returned, with every step made under mutex_. Nothing else
 * watches deadlines: each waiting caller checks the running job's, whoever queued it, and declares
 * the family stuck. work_ wakes the thread for jobs, and changed_ wakes callers when a job starts,
 * returns or gets stuck.
 */
#include "device/device_thread.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "service/logger.h"
#include "service/stop_signal.h"

namespace pelquin::device {

namespace {

// How often a waiting caller looks whether the service stops: it learns of
// a stop from a flag, not from a wake-up.
constexpr std::chrono::milliseconds kStopCheck{100};

// Set by Run() and compared by address, so a call from one family's thread to another family is
// still queued.
thread_local const DeviceThread* current_thread = nullptr;

long long WholeSeconds(DeviceThread::Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

DeviceThread::DeviceThread(std::string device_name, std::chrono::milliseconds deadline)
    : device_name_(std::move(device_name)), deadline_(deadline) {}

DeviceThread::~DeviceThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    // Jobs not yet started are dropped, which lets Run() leave its loop.
    queue_.clear();
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<DeviceThread::Job> DeviceThread::NewJob(const char* function,
                                                        std::function<void()> call) {
  auto job = std::make_shared<Job>();
  job->function = function;
  job->call = std::move(call);
  return job;
}

void DeviceThread::Enqueue(const std::shared_ptr<Job>& job) {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  queue_.push_back(job);
  work_.notify_one();
}

DeviceThread::Outcome DeviceThread::Call(const char* function, std::function<void()> call) {
  // Queued, this call would wait for the very thread it is blocking.
  if (current_thread == this) {
    call();
    return Outcome::kReturned;
  }
  auto job = NewJob(function, std::move(call));
  std::unique_lock<std::mutex> lock(mutex_);
  if (stuck_ || ending_) return Outcome::kNoAnswer;
  Enqueue(job);
  std::optional<Clock::time_point> stop_seen;
  for (;;) {
    // Checked before stuck_, so a job that came back just in time to be seen counts as returned.
    if (job->returned) return Outcome::kReturned;
    if (stuck_ && !job->started) {
      // Refused without running: a stuck family's queue is given up.
      std::erase(queue_, job);
      return Outcome::kNoAnswer;
    }
    // The job itself lives on: running_ and Run() share ownership of it.
    if (stuck_ && running_ == job) return Outcome::kNoAnswer;
    const Clock::time_point now = Clock::now();
    if (!stop_seen && service::StopRequested()) stop_seen = now;
    if (stop_seen && now - *stop_seen >= kStopGrace) {
      if (running_ != nullptr) MarkStuck("服务退出时");
      // Finds nothing when the job is already running, since it left the queue as it started.
      std::erase(queue_, job);
      return Outcome::kNoAnswer;
    }
    // The running call, ours or one queued before it, has its own deadline.
    Clock::time_point wake = now + kStopCheck;
    if (running_ != nullptr) {
      // With a deadline of 200 ms and a call started 150 ms ago, the wait is 50 ms rather than the
      // full kStopCheck.
      const Clock::time_point due = running_->start + deadline_;
      if (now >= due) {
        MarkStuck("调用");
        // The checks at the top now tell our own hung job from one still queued behind it.
        continue;
      }
      wake = std::min(wake, due);
    }
    changed_.wait_until(lock, wake);
  }
}

void DeviceThread::Post(const char* function, std::function<void()> call) {
  auto job = NewJob(function, std::move(call));
  std::lock_guard<std::mutex> lock(mutex_);
  if (stuck_ || ending_) return;
  Enqueue(job);
}

void DeviceThread::MarkStuck(const char* why) {
  // Several waiters can reach the same deadline; only the first one logs it.
  if (stuck_ || running_ == nullptr) return;
  stuck_ = true;
  service::Log(device_name_ + why + " " + running_->function + " 超过 " +
               std::to_string(WholeSeconds(Clock::now() - running_->start)) +
               " 秒未返回，" + device_name_ + "暂停使用，直到该调用返回");
  changed_.notify_all();
}

bool DeviceThread::stuck() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stuck_;
}

bool DeviceThread::Settle(std::chrono::milliseconds grace) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, grace, [this] { return running_ == nullptr && queue_.empty(); });
}

void DeviceThread::Run() {
  current_thread = this;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, nothing left
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    job->started = true;
    job->start = Clock::now();
    running_ = job;
    changed_.notify_all();
    lock.unlock();
    // Runs unlocked, so callers can queue, time out and ask for the state meanwhile.
    job->call();
    // What the call held (its buffers) goes before the next call runs.
    std::function<void()> done = std::move(job->call);
    done = nullptr;
    lock.lock();
    job->returned = true;
    running_ = nullptr;
    if (stuck_) {
      stuck_ = false;
      service::Log(device_name_ + "调用 " + job->function + " 在 " +
                   std::to_string(WholeSeconds(Clock::now() - job->start)) + " 秒后返回，" +
                   device_name_ + "恢复使用");
    }
    changed_.notify_all();
  }
}

}  // namespace pelquin::device
