// Standard base64 (the "+" and "/" alphabet, "=" padding, no line breaks),
// as the answers carry images and as callers send them.
#pragma once

#include <string>
#include <string_view>

namespace pelquin::codec {

std::string Base64Encode(std::string_view bytes);

// Decodes padded base64 text into `bytes`. Line breaks ("\r", "\n") are
// skipped, as mail-style wrapped text carries them; any other character
// outside the alphabet, a missing or misplaced "=" or a length that is not
// a multiple of four makes it return false with `bytes` emptied.
bool Base64Decode(std::string_view text, std::string* bytes);

// The bytes of the whole groups of four before the first error (all of
// them when there is none), for callers that use what a broken text holds.
std::string Base64DecodePrefix(std::string_view text);

}  // namespace pelquin::codec
