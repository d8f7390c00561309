// The scanner's raw image as the 8-bit gray BMP file the endpoints answer
// with: 93238 bytes, rows bottom-up, palette entries i, i, i, 255.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fingerprint/fp_wrappers.h"

namespace pelquin::fingerprint {

inline constexpr size_t kBmpFileSize = 14 + 40 + 1024 + kRawImageSize;

std::string RawImageToBmp(const std::array<uint8_t, kRawImageSize>& raw);

}  // namespace pelquin::fingerprint
