#include "readerdll/identifier_text.h"

#include <cstdio>
#include <string>


namespace pelquin::readerdll {

namespace {

uint32_t LittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::string FormatSamId(const uint8_t* number) {
  // The middle part is byte 3's decimal text followed by byte 2's, read back
  // as one number: bytes 00 01 give 1 (shown "01"), 0C 22 give 1234.
  unsigned middle = std::stoul(std::to_string(number[3]) + std::to_string(number[2]));
  char text[64];
  std::snprintf(text, sizeof text, "%1u%1u.%02u-%8u-%010u-%010u", unsigned{number[1]},
                unsigned{number[0]}, middle, LittleEndian32(number + 4), LittleEndian32(number + 8),
                LittleEndian32(number + 12));
  return text;
}

std::string FormatSecCardId(const uint8_t* identifier) {
  char text[24];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X%02X%02X ", identifier[0],
                identifier[1], identifier[2], identifier[3], identifier[4], identifier[5],
                identifier[6], identifier[7]);
  return text;
}

}  // namespace pelquin::readerdll
