// The texts of the reader's identifiers.
#pragma once

#include <cstdint>
#include <string>

namespace pelquin::readerdll {

// The SAM ID text of a 16-byte security-module number, for example
// "05.01-20101010-0000012345-3141592653".
std::string FormatSamId(const uint8_t* number);
// The 8 bytes of a card identifier as upper-case hexadecimal, then a blank.
std::string FormatSecCardId(const uint8_t* identifier);

}  // namespace pelquin::readerdll
