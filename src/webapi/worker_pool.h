// The threads that run work which may block: handlers that take or wait for
// the reader lock, wait for a card or talk to a device. One object owns them
// all: it starts a thread when work arrives and every thread is busy, up to
// a bound; past the bound work waits its turn; a thread idle for a while
// ends. Stop joins every thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace pelquin::webapi {

class WorkerPool {
 public:
  explicit WorkerPool(size_t max_threads = 64,
                      std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  ~WorkerPool();  // stops
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `work` on a worker thread, now or once one is free. After Stop,
  // work is dropped. Never throws: when no thread can be started, the work
  // waits for one that can.
  void Submit(std::function<void()> work);

  // Drops work that has not started, waits for the work that runs (a call
  // into a device library is waited for) and joins every thread.
  void Stop();

  size_t threads();       // running now
  size_t peak_threads();  // the most that ever ran at once
  size_t queued();

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  void Run(Worker* self);
  // Joins the threads that ended for idleness. Called with mutex_ held.
  void ReapLocked(std::unique_lock<std::mutex>& lock);

  const size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> queue_;
  std::list<Worker> workers_;
  size_t idle_ = 0;
  size_t peak_ = 0;
  bool stopping_ = false;
};

}  // namespace pelquin::webapi
