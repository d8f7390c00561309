/*
 * Checks the order of calls, the refusal of calls while one hangs and the recovery afterwards. A
 * gate plays the library function that hangs: the test holds it past a short deadline, looks at
 * what callers are told, then releases it and waits with Settle() before it goes on.
 */
#include "device/device_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace pelquin::device {
namespace {

using namespace std::chrono_literals;
using Outcome = DeviceThread::Outcome;

// A library call that blocks until the test lets it go.
class Gate {
 public:
  // Serves one call only, since a promise hands out its future once. The function keeps a pointer
  // to the gate, which must therefore outlive the call.
  std::function<void()> Blocking() {
    return [this] {
      entered_ = true;
      released_.get_future().wait();
      returned_ = true;
    };
  }
  void Release() { released_.set_value(); }
  bool entered() const { return entered_; }
  bool returned() const { return returned_; }

 private:
  std::promise<void> released_;
  std::atomic<bool> entered_{false};
  std::atomic<bool> returned_{false};
};

TEST(DeviceThreadTest, CallsRunOnTheFamilysOwnThreadInTheirOrder) {
  DeviceThread thread("读卡器", 5s);
  std::thread::id ran_on;
  EXPECT_EQ(thread.Call("SDT_OpenPort", [&] { ran_on = std::this_thread::get_id(); }),
            Outcome::kReturned);
  EXPECT_NE(ran_on, std::this_thread::get_id());

  std::vector<int> order;
  thread.Post("SDT_ClosePort", [&] { order.push_back(1); });
  // Waiting for this call also makes `order` ready to read: the posted job has finished by then.
  EXPECT_EQ(thread.Call("SDT_OpenPort", [&] { order.push_back(2); }), Outcome::kReturned);
  EXPECT_EQ(order, (std::vector<int>{1, 2})) << "a posted call runs before the next";

  // A call made from the thread itself (a call that calls) runs at once.
  bool inner = false;
  // If the inner call were queued, the outer one would hold the thread until its deadline and the
  // result would be kNoAnswer.
  EXPECT_EQ(thread.Call("outer", [&] { thread.Call("inner", [&] { inner = true; }); }),
            Outcome::kReturned);
  EXPECT_TRUE(inner);
  EXPECT_FALSE(thread.stuck());
}

TEST(DeviceThreadTest, AHungCallLeavesTheFamilyStuckUntilItReturns) {
  DeviceThread thread("读卡器", 200ms);
  Gate gate;
  // What the call writes is its own: it outlives the caller's wait.
  auto buffer = std::make_shared<int>(0);
  // Comes back after about 200 ms, with the call still blocked on the thread.
  EXPECT_EQ(thread.Call("SDT_ReadBaseMsg",
                        [buffer, blocking = gate.Blocking()] {
                          blocking();
                          *buffer = 42;
                        }),
            Outcome::kNoAnswer);
  EXPECT_TRUE(gate.entered());
  EXPECT_TRUE(thread.stuck());

  // Later calls are refused without running, and so are posted ones.
  bool ran = false;
  EXPECT_EQ(thread.Call("SDT_OpenPort", [&] { ran = true; }), Outcome::kNoAnswer);
  thread.Post("SDT_ClosePort", [&] { ran = true; });
  // The hung call is still running, so the thread is not idle.
  EXPECT_FALSE(thread.Settle(50ms));

  gate.Release();
  // Run() clears the running job and the stuck mark under one lock, so once this succeeds stuck()
  // is already false.
  EXPECT_TRUE(thread.Settle(5s));
  EXPECT_FALSE(thread.stuck());
  EXPECT_EQ(*buffer, 42) << "the late call wrote into its own buffer";
  EXPECT_EQ(thread.Call("SDT_OpenPort", [&] { ran = true; }), Outcome::kReturned);
  EXPECT_TRUE(ran) << "the family works again, and only the new call ran";
}

TEST(DeviceThreadTest, APostedCallThatHangsIsFoundByTheNextCaller) {
  DeviceThread thread("读卡器", 200ms);
  Gate gate;
  // Nobody waits for this job, so its deadline passes unnoticed until a caller looks.
  thread.Post("SDT_ClosePort", gate.Blocking());
  bool ran = false;
  // The deadline that ends this wait is that of the posted call, counted from its own start.
  EXPECT_EQ(thread.Call("SDT_OpenPort", [&] { ran = true; }), Outcome::kNoAnswer);
  EXPECT_FALSE(ran) << "queued behind the hung call, it never ran";
  EXPECT_TRUE(thread.stuck());
  gate.Release();
  EXPECT_TRUE(thread.Settle(5s));
  EXPECT_EQ(thread.Call("SDT_OpenPort", [&] { ran = true; }), Outcome::kReturned);
  EXPECT_TRUE(ran);
}

// Two callers wait here, one for the hung call and one for a job behind it. Either may be the one
// to declare it stuck, and both must get kNoAnswer.
TEST(DeviceThreadTest, WaitersQueuedBehindAHungCallAreAnsweredWhenItIsDeclared) {
  DeviceThread thread("指纹仪", 300ms);
  Gate gate;
  auto first = std::async(std::launch::async,
                          [&] { return thread.Call("LIVESCAN_GetFPRawData", gate.Blocking()); });
  while (!gate.entered()) std::this_thread::sleep_for(1ms);
  bool ran = false;
  EXPECT_EQ(thread.Call("LIVESCAN_EndCapture", [&] { ran = true; }), Outcome::kNoAnswer);
  EXPECT_EQ(first.get(), Outcome::kNoAnswer);
  EXPECT_FALSE(ran);
  gate.Release();
  // The gate is destroyed before the thread, being declared after it, so the blocked call has to
  // be finished with it by now.
  EXPECT_TRUE(thread.Settle(5s));
}

}  // namespace
}  // namespace pelquin::device
