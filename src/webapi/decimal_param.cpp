#include "webapi/decimal_param.h"

#include <charconv>
#include <system_error>

namespace pelquin::webapi {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits at the start of `text` (possibly none), taken off it.
std::string_view TakeDigits(std::string_view* text) {
  size_t n = 0;
  while (n < text->size() && IsDigit((*text)[n])) ++n;
  std::string_view digits = text->substr(0, n);
  text->remove_prefix(n);
  return digits;
}

}  // namespace

std::optional<float> ParseDecimalFloat(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // The number proper, without its sign (which from_chars does not take
  // as "+").
  const std::string_view number = rest;
  const std::string_view whole = TakeDigits(&rest);
  std::string_view fraction;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    fraction = TakeDigits(&rest);
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // The exponent, capped: beyond the cap every value overflows or underflows
  // all the same, and the cap keeps the sum below from overflowing.
  long exponent = 0;
  if (!rest.empty() && (rest.front() == 'e' || rest.front() == 'E')) {
    rest.remove_prefix(1);
    bool exponent_negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
      exponent_negative = rest.front() == '-';
      rest.remove_prefix(1);
    }
    const std::string_view digits = TakeDigits(&rest);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) exponent = exponent > 100000 ? exponent : exponent * 10 + (c - '0');
    if (exponent_negative) exponent = -exponent;
  }
  if (!rest.empty()) return std::nullopt;

  float value = 0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (error == std::errc() && end == number.data() + number.size()) return negative ? -value : value;
  if (error != std::errc::result_out_of_range) return std::nullopt;
  // Out of a float's range: too large, or too small. The place of the first
  // significant digit tells which: at or above the ones place (the value is
  // 1 or more) it is too large.
  const size_t first_whole = whole.find_first_not_of('0');
  const size_t first_fraction = fraction.find_first_not_of('0');
  long order = 0;
  if (first_whole != std::string_view::npos) {
    order = static_cast<long>(whole.size() - first_whole) + exponent;
  } else if (first_fraction != std::string_view::npos) {
    order = -static_cast<long>(first_fraction) + exponent;
  }
  if (order > 0) return std::nullopt;
  return negative ? -0.0f : 0.0f;
}

}  // namespace pelquin::webapi
