// Integer parameters of the M1 and sound endpoints: an optional sign, then
// digits only (no blanks, no "0x"), within a given range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelquin::webapi {

// The value of `text` in `base` (10 or 16, digits of either case), or nothing
// for empty text, any other character or a value outside [min, max].
std::optional<int64_t> ParseSignedInteger(std::string_view text, int base, int64_t min, int64_t max);

inline std::optional<int32_t> ParseInt32Param(std::string_view text, int base = 10) {
  auto value = ParseSignedInteger(text, base, INT32_MIN, INT32_MAX);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace pelquin::webapi
