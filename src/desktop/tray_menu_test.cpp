#include "desktop/tray_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/env_wrapper.h"

namespace pelquin::desktop {
namespace {

using namespace std::chrono_literals;

// The system's opener as a browser that takes its time to start: each
// opening is recorded, then waits until the test lets it finish.
class SlowOpenerEnv : public platform::EnvWrapper {
 public:
  SlowOpenerEnv() : EnvWrapper(platform::Env::Default()) {}

  platform::Status OpenDocument(const std::string& target) override {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.push_back(target);
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return platform::Status::Error(1, "no browser here");
  }

  // Lets every opening finish, now and later.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }
  // Waits until `count` openings have begun; what they were asked to open.
  std::vector<std::string> WaitForOpenings(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return opened_.size() >= count; });
    return opened_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> opened_;
  bool released_ = false;
};

// The demo page entry returns while the browser is still starting, so the
// message loop (menu, log window) goes on; the opening itself happens.
// Should the entry wait for the opener after all, a watchdog lets the
// opener finish and the entry is seen returning only after that.
TEST(TrayMenu, TheDemoPageOpensWithoutHoldingUpTheMenu) {
  SlowOpenerEnv env;
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!returned.wait_for(lock, 10s, [&] { return done; })) env.Release();
  });
  {
    TraySettings settings;
    settings.demo_address = "http://localhost:8989";
    TrayMenu menu(settings, {}, [](TrayEntry, bool) {}, &env);
    EXPECT_FALSE(menu.Choose(TrayEntry::kOpenDemo));
    EXPECT_FALSE(env.released()) << "the entry waited for the browser";
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    returned.notify_one();
    EXPECT_EQ(env.WaitForOpenings(1), std::vector<std::string>{"http://localhost:8989"});
    // A second click while the first opening still runs returns as well.
    EXPECT_FALSE(menu.Choose(TrayEntry::kOpenDemo));
    EXPECT_FALSE(env.released());
    env.Release();
    // The menu goes with its opener's thread, which finishes the openings
    // it has begun.
  }
  watchdog.join();
}

}  // namespace
}  // namespace pelquin::desktop
