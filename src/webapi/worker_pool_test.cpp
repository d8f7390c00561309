/*
 * Checks the pool's growth, bound, idle shrinking and stop with real threads. A Gate holds jobs
 * inside their threads, so the queue length and thread count stand still while they are checked.
 * Changes that happen on other threads are polled for with Eventually instead of being expected at
 * once.
 */
#include "webapi/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pelquin::webapi {
namespace {

using namespace std::chrono_literals;

// Holds every job until opened.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

template <class Predicate>
bool Eventually(Predicate done) {
  // Polls up to 500 times, 10 ms apart, so a true condition returns early and a false one costs
  // about five seconds.
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(WorkerPoolTest, GrowsToItsBoundThenQueuesAndShrinksWhenIdle) {
  WorkerPool pool(4, 100ms);
  Gate gate;
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) {
    pool.Submit([&] {
      gate.Wait();
      ran.fetch_add(1);
    });
  }
  // Past the bound, work waits its turn.
  EXPECT_TRUE(Eventually([&] { return pool.queued() == 16; })) << pool.queued();
  // Four of the 20 jobs are held at the gate, one a thread, which leaves the 16 queued.
  EXPECT_EQ(pool.threads(), 4u);
  gate.Open();
  EXPECT_TRUE(Eventually([&] { return ran.load() == 20; }));
  EXPECT_EQ(pool.peak_threads(), 4u);
  EXPECT_TRUE(Eventually([&] { return pool.threads() == 0; }));  // idle threads end
  // And come back when work does.
  pool.Submit([&] { ran.fetch_add(1); });
  EXPECT_TRUE(Eventually([&] { return ran.load() == 21; }));
}

TEST(WorkerPoolTest, StopWaitsForRunningWorkAndDropsTheRest) {
  WorkerPool pool(1);
  Gate started, gate;
  std::atomic<bool> finished{false};
  std::atomic<int> later{0};
  auto token = std::make_shared<int>(0);  // dropped work lets go of what it holds
  pool.Submit([&] {
    started.Open();
    gate.Wait();
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  pool.Submit([&, token] { later.fetch_add(1); });
  // Without this wait, Stop could come before the first job was taken and drop it too.
  started.Wait();
  // Stop blocks this thread until the running job ends, so the gate has to be opened from another
  // one.
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    gate.Open();
  });
  pool.Stop();
  opener.join();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(later.load(), 0);
  // Only the local pointer is left: the dropped job's copy was destroyed with it.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(pool.threads(), 0u);
  pool.Submit([&] { later.fetch_add(1); });  // after a stop: dropped
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(later.load(), 0);
}

}  // namespace
}  // namespace pelquin::webapi
