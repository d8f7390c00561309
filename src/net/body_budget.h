// The bytes of request bodies the whole service holds at once, across
// every server and connection, have a ceiling: a body that would pass it
// is refused (503), so that many large uploads at once cannot take the
// memory. Bodies are counted as they are received and given back when
// their request ends.
#pragma once

#include <cstdint>

namespace pelquin::net {

inline constexpr uint64_t kBodyBytesCeiling = 64 * 1024 * 1024;

// A share of the ceiling, given back when it goes.
class BodyBytes {
 public:
  BodyBytes() = default;
  ~BodyBytes() { Release(); }
  BodyBytes(BodyBytes&& other) noexcept : held_(other.held_) { other.held_ = 0; }
  BodyBytes& operator=(BodyBytes&& other) noexcept;
  BodyBytes(const BodyBytes&) = delete;
  BodyBytes& operator=(const BodyBytes&) = delete;

  // Holds `total` bytes (never less than it holds); false, holding what it
  // held, when the ceiling leaves no room for them.
  bool GrowTo(uint64_t total);
  void Release();
  uint64_t held() const { return held_; }

  // What every request of the service holds now.
  static uint64_t HeldByService();

 private:
  uint64_t held_ = 0;
};

}  // namespace pelquin::net
