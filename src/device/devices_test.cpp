/*
 * Checks that the reader lock stays taken for as long as its hold lives, wherever that is moved,
 * and that waiting requests run in arrival order inside the release that frees the lock. Only one
 * worker thread is used, so results can be checked right after each step. A TryHold used as a bare
 * check gives back what it got when its statement ends.
 */
#include "device/devices.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace pelquin::device {
namespace {

TEST(DevicesTest, AHoldKeepsTheLockUntilItGoesWhereverItWent) {
  Devices devices;
  std::optional<ReaderHold> hold = devices.TryHold();
  ASSERT_TRUE(hold);
  EXPECT_FALSE(devices.TryHold()) << "held";

  hold->state().RSAMID = "05.01-20230101-0000000001-1234567890";
  // Taken on one thread, given back on another, as the router hands it to a worker.
  std::thread worker([moved = std::move(*hold)]() mutable {
    EXPECT_EQ(moved.state().RSAMID, "05.01-20230101-0000000001-1234567890");
  });
  // The lambda owns the hold, so the lock is surely free only once the thread has ended.
  worker.join();
  EXPECT_FALSE(hold->held()) << "moved from";
  std::optional<ReaderHold> again = devices.TryHold();
  ASSERT_TRUE(again) << "the worker's copy gave it back";
  EXPECT_EQ(again->state().RSAMID, "05.01-20230101-0000000001-1234567890") << "the same state";

  again->Release();
  EXPECT_FALSE(again->held());
  again->Release();  // a second release gives nothing back twice
  ReaderHold taken = devices.Hold();
  EXPECT_FALSE(devices.TryHold());
  Devices other;
  taken = other.Hold();  // the hold it had goes back
  EXPECT_TRUE(devices.TryHold());
  EXPECT_FALSE(other.TryHold());
}

TEST(DevicesTest, WaitingRequestsGetTheHoldInTheirOrderWithoutAThread) {
  Devices devices;
  std::optional<ReaderHold> first = devices.TryHold();
  ASSERT_TRUE(first);
  std::vector<int> order;
  std::vector<ReaderHold> handed;
  for (int i = 1; i <= 3; ++i) {
    // `i` is copied because these calls run after the loop is over, while `order` and `handed`
    // outlive them.
    EXPECT_NE(devices.HoldAsync([&, i](ReaderHold hold) {
      order.push_back(i);
      if (i == 2) handed.push_back(std::move(hold));  // kept: the next waits
    }), 0u);
  }
  const uint64_t dropped = devices.HoldAsync([&](ReaderHold) { order.push_back(4); });
  EXPECT_EQ(devices.queued(), 4u);
  EXPECT_TRUE(devices.CancelHold(dropped));
  EXPECT_EQ(order, std::vector<int>{});

  // Request 1's hold dies as its call ends, which passes the lock to 2 within this same reset.
  first.reset();
  EXPECT_EQ(order, (std::vector<int>{1, 2})) << "1 gave it back at once, 2 keeps it";
  handed.clear();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(devices.TryHold()) << "3 gave it back; the cancelled request never ran";
  EXPECT_FALSE(devices.CancelHold(dropped));
}

}  // namespace
}  // namespace pelquin::device
