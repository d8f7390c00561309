#include "readerdll/startup_load.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "readerdll/reader_dll.h"

namespace pelquin::readerdll {

namespace {

std::mutex load_mutex;
std::condition_variable load_ended;
// Set before the load's thread starts and cleared, under load_mutex, once
// it has loaded the last library. Read first without the mutex: after
// start-up every look at the table passes with this one load.
std::atomic<bool> loading{false};
thread_local bool is_load_thread = false;

}  // namespace

StartupLoad::StartupLoad(platform::Env* env) {
  loading = true;
  thread_ = std::thread([env] {
    is_load_thread = true;
    LoadSdtApi(env);
    LoadQorDll(env);
    LoadWltRS(env);
    {
      std::lock_guard<std::mutex> lock(load_mutex);
      loading = false;
    }
    load_ended.notify_all();
  });
}

StartupLoad::~StartupLoad() { thread_.join(); }

void WaitForStartupLoad() {
  if (!loading.load() || is_load_thread) return;
  std::unique_lock<std::mutex> lock(load_mutex);
  load_ended.wait(lock, [] { return !loading.load(); });
}

}  // namespace pelquin::readerdll
