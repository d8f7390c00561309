#include "readerdll/startup_load.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "readerdll/reader_dll.h"
#include "support/binding_test_support.h"

namespace pelquin::readerdll {
namespace {

using testing::CopyStandIn;
using testing::FolderLibraryEnv;
using testing::LogCapture;

// Opens libraries from its folder once the test lets it: a call can then be
// made while the start-up load is under way.
class HeldLibraryEnv : public FolderLibraryEnv {
 public:
  using FolderLibraryEnv::FolderLibraryEnv;

  platform::Status OpenLibrary(const std::string& logical_name,
                               std::unique_ptr<platform::DynamicLibrary>* library) override {
    std::unique_lock<std::mutex> lock(mutex_);
    opening_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    lock.unlock();
    return FolderLibraryEnv::OpenLibrary(logical_name, library);
  }

  // false when no library was asked for within 10 s.
  bool WaitUntilOpening() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return opening_; });
  }

  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opening_ = false;
  bool released_ = false;
};

// The reader search asks the libraries without the reader lock, right
// after start-up has started the load: it must find them loaded, not
// half-way.
TEST(StartupLoadTest, ACallDuringTheLoadWaitsAndFindsTheLibrariesLoaded) {
  testing::TempFolder folder;
  for (const char* library :
       {"sdtapi.dll", "QorIDCardAPI.dll", "USBRead.dll", "QorImage.dll", "WltRS.dll"}) {
    ASSERT_NO_FATAL_FAILURE(CopyStandIn(folder.path(), library));
  }
  HeldLibraryEnv env(folder.path());
  LogCapture log;
  freeLibs();
  {
    StartupLoad load(&env);
    // Let the load go whatever happens below, so the test ends.
    struct ReleaseAtEnd {
      HeldLibraryEnv& env;
      ~ReleaseAtEnd() { env.Release(); }
    } release_at_end{env};
    ASSERT_TRUE(env.WaitUntilOpening()) << "the load never asked for a library";

    std::atomic<bool> answered{false};
    void* entry = nullptr;
    bool qor_image_loaded = false;
    std::thread caller([&] {
      entry = Entry(Function::Qor_FindReader);
      qor_image_loaded = IsLoaded(Library::kQorImage);
      answered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(answered) << "a call went ahead of the load";
    env.Release();
    caller.join();
    EXPECT_NE(entry, nullptr);
    EXPECT_TRUE(qor_image_loaded);
  }
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"Load SdtApi Success", "Load QorIDCardAPI Success",
                                      "Load WltRS Success"}));
  freeLibs();
}

}  // namespace
}  // namespace pelquin::readerdll
