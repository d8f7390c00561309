/*
 * Charges every BodyBytes to one process-wide budget under its holder's name, with held_ recording
 * what must be given back.
 */
#include "net/body_budget.h"

#include <utility>

#include "net/shared_budget.h"

namespace pelquin::net {

namespace {
SharedBudget& BodyBudget() {
  static auto* budget = new SharedBudget(kBodyBytesCeiling, kBodyBytesShare);  // outlives every request
  return *budget;
}
}  // namespace

BodyBytes::BodyBytes(BodyBytes&& other) noexcept
    : holder_(std::move(other.holder_)), held_(other.held_) {
  // Moving an integer leaves it unchanged; without this, both objects would give back the same
  // bytes.
  other.held_ = 0;
}

BodyBytes& BodyBytes::operator=(BodyBytes&& other) noexcept {
  if (this != &other) {
    // Must come before holder_ is replaced, so the old bytes return under the old name.
    Release();
    holder_ = std::move(other.holder_);
    held_ = other.held_;
    other.held_ = 0;
  }
  return *this;
}

bool BodyBytes::GrowTo(uint64_t total) {
  if (total <= held_) return true;
  // Only the increase is taken: growing from 100 to 250 asks for 150.
  if (!BodyBudget().Take(holder_, total - held_)) return false;
  held_ = total;
  return true;
}

void BodyBytes::Release() {
  if (held_ == 0) return;
  BodyBudget().Give(holder_, held_);
  held_ = 0;
}

uint64_t BodyBytes::HeldByService() { return BodyBudget().Held(); }

}  // namespace pelquin::net
