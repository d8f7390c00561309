// Hexadecimal text of bytes, as the M1 endpoints and the fingerprint
// features exchange them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelquin::codec {

// Bytes from a text: byte i is the character pair at 2i and 2i+1 read as a
// hexadecimal number of either case. A pair may carry a sign in front of one
// digit ("-1" gives 0xFF, the low eight bits of the value); a pair that does
// not read as a number gives 0. A last odd character is ignored.
std::vector<uint8_t> HexToBye(std::string_view text);

// Whether every character is a hexadecimal digit (0-9, a-f, A-F).
bool IsHexDigits(std::string_view text);

// Two lower-case hexadecimal digits a byte.
std::string ByteToHex(const uint8_t* bytes, size_t count);
inline std::string ByteToHex(const std::vector<uint8_t>& bytes) {
  return ByteToHex(bytes.data(), bytes.size());
}

}  // namespace pelquin::codec
