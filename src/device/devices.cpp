/*
 * Owns one call thread per device family and hands out the reader lock as a ReaderHold. The live
 * instance is also published in a global pointer, through which FamilyThread() finds the threads.
 */
#include "device/devices.h"

#include <atomic>
#include <utility>

#include "binding/error_messages.h"
#include "service/settings.h"

namespace pelquin::device {

namespace {

std::atomic<Devices*> live_devices{nullptr};

// Read when the threads are constructed; their deadline is fixed from then on.
std::chrono::milliseconds CallDeadline() {
  return std::chrono::seconds(service::settings().deviceCallSeconds);
}

}  // namespace

Devices::Devices(platform::Env* env)
    : env_(env),
      reader_thread_("读卡器", CallDeadline()),
      scanner_thread_("指纹仪", CallDeadline()) {
  live_devices.store(this);
}

Devices::~Devices() {
  Devices* self = this;
  // Clears the pointer only if it still names this instance, so a newer one stays published.
  live_devices.compare_exchange_strong(self, nullptr);
}

DeviceThread* FamilyThread(Family family) {
  Devices* devices = live_devices.load();
  return devices != nullptr ? &devices->thread(family) : nullptr;
}

int32_t NoAnswerCode(Family family) {
  return family == Family::kReader ? binding::kReaderNoAnswer : binding::kScannerNoAnswer;
}

void ReaderHold::Release() {
  // Emptied before unlocking, so a second Release() does nothing.
  if (devices_ != nullptr) std::exchange(devices_, nullptr)->lock_.unlock();
}

// Must not be used after Release(), which leaves a null pointer.
Devices& ReaderHold::devices() const { return *devices_; }

ReaderState& ReaderHold::state() const { return devices_->state_; }

std::optional<ReaderHold> Devices::TryHold() {
  if (!lock_.try_lock()) return std::nullopt;
  return ReaderHold(this);
}

ReaderHold Devices::Hold() {
  lock_.lock();
  return ReaderHold(this);
}

uint64_t Devices::HoldAsync(std::function<void(ReaderHold)> on_held) {
  return lock_.LockAsync(
      [this, on_held = std::move(on_held)]() { on_held(ReaderHold(this)); });
}

}  // namespace pelquin::device
