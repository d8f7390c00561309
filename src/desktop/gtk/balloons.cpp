/*
 * Show queues copies of the texts, and the object's own thread sends them in order, logging those
 * that Send reports as not shown.
 */
#include "desktop/gtk/balloons.h"

#include <libnotify/notify.h>

#include "service/logger.h"

namespace pelquin::desktop {

namespace {

// false when no notification service took it.
bool Send(const std::string& title, const std::string& text) {
  // Initialised on first use; after a failure, the next balloon tries again.
  if (!notify_is_initted() && !notify_init("Pelquin")) return false;
  NotifyNotification* n = notify_notification_new(title.c_str(), text.c_str(), "dialog-information");
  GError* error = nullptr;
  bool shown = notify_notification_show(n, &error);
  if (error != nullptr) g_error_free(error);
  g_object_unref(n);
  return shown;
}

}  // namespace

Balloons::Balloons() : thread_([this] { Run(); }) {}

Balloons::~Balloons() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // Only after the join, when no Send can still be using the library.
  if (notify_is_initted()) notify_uninit();
}

void Balloons::Show(std::string_view title, std::string_view text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(std::string(title), std::string(text));
  }
  wake_.notify_one();
}

void Balloons::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Tests the queue and not stopping_, so that balloons still queued at destruction are sent
    // before the thread ends.
    if (queue_.empty()) return;
    auto [title, text] = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (!Send(title, text)) service::Log(title + ": " + text);
    lock.lock();
  }
}

}  // namespace pelquin::desktop
