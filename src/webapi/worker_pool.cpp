/*
 * Runs queued jobs on threads that start on demand and end when idle. Submit appends a job, then
 * wakes a thread or starts one; Run, the loop of each thread, takes jobs from the front. One mutex
 * guards the queue, the worker list and the counters, and it is released while a job runs or a
 * thread is joined. A thread cannot join itself, so Run marks its entry done and a later Submit or
 * Stop joins it.
 */
#include "webapi/worker_pool.h"

#include <system_error>
#include <vector>

#include "service/logger.h"

namespace pelquin::webapi {

WorkerPool::WorkerPool(size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_timeout_(idle_timeout) {}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Submit(std::function<void()> work) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return;
  ReapLocked(lock);
  queue_.push_back(std::move(work));
  // A thread that was notified but has not yet woken still counts as idle, so idle_ is compared
  // with the whole queue: with one idle thread and two jobs, 1 >= 2 fails and another thread
  // starts.
  if (idle_ >= queue_.size() || workers_.size() >= max_threads_) {
    work_ready_.notify_one();
    return;
  }
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::thread([this, self = &worker] { Run(self); });
  } catch (const std::system_error& e) {
    workers_.pop_back();
    // The work stays queued for a running thread, or for the next start.
    service::Log(std::string("工作线程创建失败: ") + e.what());
    work_ready_.notify_one();
    return;
  }
  if (workers_.size() > peak_) peak_ = workers_.size();
}

void WorkerPool::Run(Worker* self) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    // False only when the time ran out with the queue empty and no stop, so a job arriving at the
    // last moment is still taken.
    bool woke = work_ready_.wait_for(lock, idle_timeout_,
                                     [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_ || !woke) break;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // what the work holds goes before the lock is taken again
    lock.lock();
  }
  self->done = true;
}

void WorkerPool::ReapLocked(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> ended;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done) {
      ended.push_back(std::move(it->thread));
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
  if (ended.empty()) return;
  lock.unlock();
  for (std::thread& t : ended) t.join();  // they have left Run: a join returns at once
  lock.lock();
}

void WorkerPool::Stop() {
  std::list<Worker> all;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Swapped out so that what the dropped jobs hold is destroyed without the mutex.
    dropped.swap(queue_);
  }
  work_ready_.notify_all();
  dropped.clear();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (workers_.empty()) break;
      // Splicing moves list nodes without relocating them, so the Worker pointer held by Run stays
      // valid until its thread is joined.
      all.splice(all.end(), workers_);
    }
    for (Worker& w : all) w.thread.join();
    all.clear();
  }
}

size_t WorkerPool::threads() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Worker& w : workers_) n += w.done ? 0 : 1;
  return n;
}

size_t WorkerPool::peak_threads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

size_t WorkerPool::queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace pelquin::webapi
