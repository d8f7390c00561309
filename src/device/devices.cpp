#include "device/devices.h"

#include <utility>

namespace pelquin::device {

void ReaderHold::Release() {
  if (devices_ != nullptr) std::exchange(devices_, nullptr)->lock_.unlock();
}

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
