// The long-polling payload of engine.io revision 3: packets joined as
// "<length>:<packet>", the length counted in UTF-16 code units as
// JavaScript counts a string's length.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelquin::webapi::push {

// The length of `utf8` in UTF-16 code units (a character outside the BMP
// counts two); nullopt when the text is not valid UTF-8.
std::optional<size_t> Utf16Length(std::string_view utf8);

// Packets must be valid UTF-8 (text that is not counts byte by byte).
std::string EncodePayload(const std::vector<std::string>& packets);

// Splits a payload into its packets; false when a length is missing, not
// decimal, does not fit, overruns the body or cuts a character, or the body
// is not valid UTF-8. Zero-length entries are skipped.
bool DecodePayload(std::string_view body, std::vector<std::string>* packets);

}  // namespace pelquin::webapi::push
