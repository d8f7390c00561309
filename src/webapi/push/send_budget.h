// What the push channel holds for its clients and they have not taken yet
// (packets waiting for a poll, frames queued on a WebSocket) is counted
// against one budget for the whole service, and one page origin (local
// programs, which send none, together count as one) may hold no more than a
// share of it. A client whose next packet finds no room loses its
// connection: pages that do not read their pongs cannot take the memory,
// and the others keep theirs.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pelquin::webapi::push {

struct SendBudgetLimits {
  size_t ceiling = 64 * 1024 * 1024;
  size_t origin_share = 16 * 1024 * 1024;  // a quarter
};

// What a queued packet holds besides its text: the shared string with its
// control block (64 bytes as the allocator rounds it), the queue's slot (16
// to 32 as a vector grows), on a WebSocket the charge that travels with it
// (64) and the allocator's header of a text too long to sit inside the
// string. A one-byte pong costs about this much, not one byte.
inline constexpr size_t kBytesHeldPerPacket = 160;

// The bytes a queued packet of `text_size` holds.
constexpr size_t HeldBytes(size_t text_size) { return text_size + kBytesHeldPerPacket; }

class SendAccount;

// Bytes taken from an account, given back when the charge goes.
class SendCharge {
 public:
  SendCharge() = default;
  ~SendCharge() { Release(); }
  SendCharge(SendCharge&& other) noexcept
      : account_(std::move(other.account_)), bytes_(other.bytes_) {
    other.bytes_ = 0;
  }
  SendCharge& operator=(SendCharge&& other) noexcept;
  SendCharge(const SendCharge&) = delete;
  SendCharge& operator=(const SendCharge&) = delete;

  size_t bytes() const { return bytes_; }
  void Release();

 private:
  friend class SendAccount;
  std::shared_ptr<SendAccount> account_;
  size_t bytes_ = 0;
};

// The bytes one origin holds; shared by its sessions.
class SendAccount : public std::enable_shared_from_this<SendAccount> {
 public:
  struct Ledger;
  explicit SendAccount(std::shared_ptr<Ledger> ledger) : ledger_(std::move(ledger)) {}

  // Adds `bytes` to `charge` (empty, or one of this account's); false, with
  // the charge as it was, when the origin's share or the ceiling has no
  // room for them.
  bool Take(size_t bytes, SendCharge* charge);
  size_t held() const;

 private:
  friend class SendCharge;
  void Give(size_t bytes);

  std::shared_ptr<Ledger> ledger_;
  size_t held_ = 0;  // guarded by the ledger's mutex
};

class SendBudget {
 public:
  explicit SendBudget(SendBudgetLimits limits = {});

  // The account of `origin` ("" for clients of no page).
  std::shared_ptr<SendAccount> AccountFor(const std::string& origin);
  // What every client together holds now.
  size_t held() const;

 private:
  std::shared_ptr<SendAccount::Ledger> ledger_;
  std::mutex accounts_mutex_;
  std::map<std::string, std::weak_ptr<SendAccount>> accounts_;
};

}  // namespace pelquin::webapi::push
