/*
 * Converts between bytes and hexadecimal text, two characters a byte. HexToBye reports no errors:
 * each pair goes through PairValue alone, and one that does not read becomes 0, the same as a real
 * "00". IsHexDigits is stricter than that reading, as it refuses the signs PairValue takes.
 */
#include "codec/hex_text.h"

#include <optional>

namespace pelquin::codec {

namespace {

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Two characters as a signed hexadecimal number: two digits, or a sign and
// one digit.
std::optional<int> PairValue(char first, char second) {
  // Every accepted form ends in a digit, so this one test turns away "1-" and "--" before the sign
  // is looked at.
  std::optional<int> low = HexDigit(second);
  if (!low) return std::nullopt;
  if (first == '-') return -*low;
  if (first == '+') return *low;
  std::optional<int> high = HexDigit(first);
  if (!high) return std::nullopt;
  return *high * 16 + *low;
}

}  // namespace

std::vector<uint8_t> HexToBye(std::string_view text) {
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::optional<int> value = PairValue(text[2 * i], text[2 * i + 1]);
    // The mask wraps negative values: "-f" is -15, which becomes 0xF1.
    bytes[i] = value ? static_cast<uint8_t>(*value & 0xFF) : 0;
  }
  return bytes;
}

std::string ByteToHex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

// Looks at characters only, not at the length: an empty text and "7" both pass, though HexToBye
// makes no byte of either.
bool IsHexDigits(std::string_view text) {
  for (char c : text) {
    bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

}  // namespace pelquin::codec
