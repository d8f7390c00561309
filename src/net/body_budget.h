// The bytes of request bodies the whole service holds at once, across
// every server and connection, have a ceiling, and no one holder (see
// BudgetHolder) takes more than a quarter of it: a body that would pass
// either is refused (503), so that large uploads at once cannot take the
// memory, nor one client all of the room. Bodies are counted as they are
// received, not as they are announced, and given back when their request
// ends.
#pragma once

#include <cstdint>
#include <string>

namespace pelquin::net {

inline constexpr uint64_t kBodyBytesCeiling = 64 * 1024 * 1024;
inline constexpr uint64_t kBodyBytesShare = kBodyBytesCeiling / 4;

// A holder's part of the ceiling, given back when it goes.
class BodyBytes {
 public:
  BodyBytes() = default;
  ~BodyBytes() { Release(); }
  BodyBytes(BodyBytes&& other) noexcept;
  BodyBytes& operator=(BodyBytes&& other) noexcept;
  BodyBytes(const BodyBytes&) = delete;
  BodyBytes& operator=(const BodyBytes&) = delete;

  // Whom the bytes are counted for; before the first GrowTo.
  void SetHolder(std::string holder) { holder_ = std::move(holder); }
  // Holds `total` bytes (never less than it holds); false, holding what it
  // held, when the ceiling or the holder's share leaves no room for them.
  bool GrowTo(uint64_t total);
  void Release();
  uint64_t held() const { return held_; }

  // What every request of the service holds now.
  static uint64_t HeldByService();

 private:
  std::string holder_;
  uint64_t held_ = 0;
};

}  // namespace pelquin::net
