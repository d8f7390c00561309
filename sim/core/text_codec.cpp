/*
 * Converts byte strings and 32-bit codes to text and back, with no shared state. ToHex and
 * CodeText write forms that FromHex and ParseInt32 accept again. Both parsers take the whole text
 * or return nothing, so a caller never gets a half-read value.
 */
#include "sim/core/text_codec.h"

#include <charconv>

namespace pelquin::sim {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The unsigned type matters: with a signed char, a byte such as 0xE4 would shift to a negative
  // index into kDigits.
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]);
    int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The size test leaves a bare "0x" to the decimal parse, which stops at the x, so the text is
  // refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars would take a second sign.
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Negating in 64 bits before the range check lets -2147483648 through, though 2147483648 does
  // not fit an int32_t.
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string CodeText(int32_t code) {
  if (code < 0) return std::to_string(code);
  char buffer[16];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, code, 16);
  return "0x" + std::string(buffer, end);
}

}  // namespace pelquin::sim
