/*
 * Open queues targets under the mutex, and the object's own thread takes them out one at a time
 * and opens them.
 */
#include "desktop/document_opener.h"

#include "service/logger.h"

namespace pelquin::desktop {

DocumentOpener::DocumentOpener(platform::Env* env) : env_(env), thread_([this] { Run(); }) {}

DocumentOpener::~DocumentOpener() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void DocumentOpener::Open(std::string target) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The target being opened has already left the queue, so with one under way four more can wait
    // and the next is refused.
    if (waiting_.size() >= kMaxWaiting) {
      service::Log("打开demo页面失败: 前面的页面还在打开中");
      return;
    }
    waiting_.push_back(std::move(target));
  }
  wake_.notify_one();
}

void DocumentOpener::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    std::string target = std::move(waiting_.front());
    waiting_.pop_front();
    // Unlocked during the slow opening, so that Open can still queue and the destructor can set
    // stopping_ without waiting for it.
    lock.unlock();
    // The address goes to the system's document opener as one argument,
    // never through a command interpreter.
    platform::Status s = env_->OpenDocument(target);
    if (!s.ok()) service::Log("打开demo页面失败: " + s.message);
    lock.lock();
  }
}

}  // namespace pelquin::desktop
