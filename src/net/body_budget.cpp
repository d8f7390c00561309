#include "net/body_budget.h"

#include <atomic>

namespace pelquin::net {

namespace {
std::atomic<uint64_t> service_held{0};
}  // namespace

BodyBytes& BodyBytes::operator=(BodyBytes&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = other.held_;
    other.held_ = 0;
  }
  return *this;
}

bool BodyBytes::GrowTo(uint64_t total) {
  if (total <= held_) return true;
  const uint64_t more = total - held_;
  uint64_t now = service_held.load();
  do {
    if (now + more > kBodyBytesCeiling) return false;
  } while (!service_held.compare_exchange_weak(now, now + more));
  held_ = total;
  return true;
}

void BodyBytes::Release() {
  if (held_ == 0) return;
  service_held.fetch_sub(held_);
  held_ = 0;
}

uint64_t BodyBytes::HeldByService() { return service_held.load(); }

}  // namespace pelquin::net
