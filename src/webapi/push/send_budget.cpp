/*
 * Counts bytes against two limits at once, one per origin and one for the whole service, under the
 * single mutex of a ledger that the accounts share. Take checks and books both totals in one step
 * and adds the bytes to a charge, which gives them back when released or destroyed. A charge keeps
 * its account alive and an account its ledger, so bytes can still be returned after the budget is
 * gone.
 */
#include "webapi/push/send_budget.h"

namespace pelquin::webapi::push {

struct SendAccount::Ledger {
  explicit Ledger(SendBudgetLimits l) : limits(l) {}
  const SendBudgetLimits limits;
  mutable std::mutex mutex;
  size_t held = 0;
};

SendCharge& SendCharge::operator=(SendCharge&& other) noexcept {
  if (this != &other) {
    // The old bytes must go back before the new ones take their place, or they would stay counted.
    Release();
    account_ = std::move(other.account_);
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

void SendCharge::Release() {
  if (account_ && bytes_ != 0) account_->Give(bytes_);
  bytes_ = 0;
  account_ = nullptr;
}

bool SendAccount::Take(size_t bytes, SendCharge* charge) {
  {
    std::lock_guard<std::mutex> lock(ledger_->mutex);
    // Reaching a limit exactly is allowed; nothing is booked on refusal.
    if (held_ + bytes > ledger_->limits.origin_share ||
        ledger_->held + bytes > ledger_->limits.ceiling) {
      return false;
    }
    held_ += bytes;
    ledger_->held += bytes;
  }
  if (!charge->account_) charge->account_ = shared_from_this();
  charge->bytes_ += bytes;
  return true;
}

void SendAccount::Give(size_t bytes) {
  std::lock_guard<std::mutex> lock(ledger_->mutex);
  held_ -= bytes;
  ledger_->held -= bytes;
}

size_t SendAccount::held() const {
  std::lock_guard<std::mutex> lock(ledger_->mutex);
  return held_;
}

SendBudget::SendBudget(SendBudgetLimits limits)
    : ledger_(std::make_shared<SendAccount::Ledger>(limits)) {}

std::shared_ptr<SendAccount> SendBudget::AccountFor(const std::string& origin) {
  std::lock_guard<std::mutex> lock(accounts_mutex_);
  // Accounts of origins whose sessions have all gone are forgotten.
  std::erase_if(accounts_, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<SendAccount>& slot = accounts_[origin];
  std::shared_ptr<SendAccount> account = slot.lock();
  if (!account) {
    account = std::make_shared<SendAccount>(ledger_);
    slot = account;
  }
  return account;
}

size_t SendBudget::held() const {
  std::lock_guard<std::mutex> lock(ledger_->mutex);
  return ledger_->held;
}

}  // namespace pelquin::webapi::push
