#include "desktop/log_text_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pelquin::desktop {
namespace {

// Once the window's loop has ended, a writer waiting for room must not wait
// forever: the log's writer thread would never end and the process would
// hang at exit.
TEST(LogTextQueue, ClosingReleasesAWaitingWriterAndDropsFromThenOn) {
  LogTextQueue queue(2);
  queue.SetOwnerThread(std::this_thread::get_id());
  std::atomic<int> results{0};
  std::thread writer([&] {
    for (int i = 0; i < 3; ++i) {
      if (queue.Push("line\n") == LogTextQueue::PushResult::kQueued) ++results;
    }
  });
  while (results.load() < 2) std::this_thread::yield();
  queue.Close();
  writer.join();
  EXPECT_EQ(results.load(), 2);
  EXPECT_EQ(queue.Push("late\n"), LogTextQueue::PushResult::kDropped);
  EXPECT_TRUE(queue.TakeAll().empty());
}

}  // namespace
}  // namespace pelquin::desktop
