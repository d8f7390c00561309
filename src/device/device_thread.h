// The thread a device family's library calls run on, so that a caller can
// stop waiting for a call that never returns. A maker's library that hangs
// (a reader unplugged mid-transfer, a driver in a bad state) would otherwise
// take the calling worker, the reader lock and, through them, every later
// request with it.
//
// Calls run one at a time in the order they came. The caller waits for its
// call with a deadline counted from the moment the call starts. A call that
// passes it leaves the family stuck: one log line names the function, and
// every later call of the family is refused at once, without running, until
// the stuck call returns; then the family works again. Whatever a call
// reads or writes through a pointer must belong to the call itself (see
// CallOnFamilyThread), so that a stuck call that wakes up later writes into
// memory nobody else uses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pelquin::device {

class DeviceThread {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Outcome {
    kReturned,  // the call ran and returned
    kNoAnswer,  // it passed its deadline, or the family was stuck and it never ran
  };

  // `device_name` names the family in log lines ("读卡器"). The thread starts
  // with the first call: a service that never uses the family keeps none.
  DeviceThread(std::string device_name, std::chrono::milliseconds deadline);
  // Ends and joins the thread. A call still stuck then is waited for: the
  // owner settles the family first (Settle) and ends the process instead
  // when it stays stuck.
  ~DeviceThread();
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Runs `call` (named `function` in log lines) on the thread and waits for
  // it. When the service stops meanwhile, the wait ends after `kStopGrace`.
  // Called on the thread itself (a call that calls), it runs at once.
  Outcome Call(const char* function, std::function<void()> call);
  // Queues `call` and returns at once: for a step whose outcome no caller
  // waits for (closing the port after a read has been answered). Its
  // deadline is watched by whoever calls next; a stuck family drops it.
  void Post(const char* function, std::function<void()> call);

  // Whether a call has passed its deadline and not yet returned.
  bool stuck();
  // Waits up to `grace` for a stuck or running call to return; true when
  // the thread is idle.
  bool Settle(std::chrono::milliseconds grace);

  std::chrono::milliseconds deadline() const { return deadline_; }
  const std::string& device_name() const { return device_name_; }

  // How long a wait goes on once the service stops.
  static constexpr std::chrono::milliseconds kStopGrace{2000};

 private:
  struct Job {
    const char* function = "";
    std::function<void()> call;
    bool started = false;
    bool returned = false;
    Clock::time_point start;
  };

  static std::shared_ptr<Job> NewJob(const char* function, std::function<void()> call);
  void Enqueue(const std::shared_ptr<Job>& job);  // with mutex_ held
  void Run();
  // Declares the running job stuck, with mutex_ held.
  void MarkStuck(const char* why);

  const std::string device_name_;
  const std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  std::condition_variable work_;     // the thread waits for jobs
  std::condition_variable changed_;  // callers wait for theirs
  std::deque<std::shared_ptr<Job>> queue_;
  std::shared_ptr<Job> running_;
  bool stuck_ = false;
  bool ending_ = false;
  std::thread thread_;  // last: started once the rest is set up
};

}  // namespace pelquin::device
