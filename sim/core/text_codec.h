// Small text forms shared by the state files and the control tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelquin::sim {

// Two lower-case hexadecimal digits a byte.
std::string ToHex(std::string_view bytes);
// Bytes from hexadecimal text (either case); nothing when the text has an
// odd length or a character that is not a hexadecimal digit.
std::optional<std::string> FromHex(std::string_view hex);
// A 32-bit signed integer written in decimal ("144", "-1") or hexadecimal
// with "0x" ("0x90", "-0x1"); nothing on any other text or outside the range.
std::optional<int32_t> ParseInt32(std::string_view text);
// The result text of a recorded call: "0x%x" style for the positive codes
// readers use, decimal for negative ones.
std::string CodeText(int32_t code);

}  // namespace pelquin::sim
