#include "webapi/integer_param.h"

namespace pelquin::webapi {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::optional<int64_t> ParseSignedInteger(std::string_view text, int base, int64_t min, int64_t max) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude may reach one past INT64_MAX (for INT64_MIN); it is kept
  // unsigned and checked at every digit, so any length ends in a range check.
  uint64_t limit = 0;
  if (negative && min < 0) limit = uint64_t(-(min + 1)) + 1;
  if (!negative && max > 0) limit = uint64_t(max);
  uint64_t magnitude = 0;
  for (char c : text) {
    int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    if (uint64_t(digit) > limit || magnitude > (limit - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
  }
  if (negative) return magnitude == 0 ? 0 : -int64_t(magnitude - 1) - 1;
  return int64_t(magnitude);
}

}  // namespace pelquin::webapi
