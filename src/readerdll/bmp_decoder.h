// Uncompressed BMP pictures decoded from bytes in memory, for the JPEG step.
// The bytes are read through the platform layer, which opens any path the
// system can name (a Chinese user name in the data folder included).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace pelquin::readerdll {

enum class BmpPixels {
  kGray,  // one byte a pixel
  kBgr,   // blue, green, red
  kBgrx,  // blue, green, red and an unused byte
};

// A decoded picture, rows from the top, each exactly width times the
// pixel's size long.
struct BmpImage {
  int width = 0;
  int height = 0;
  BmpPixels format = BmpPixels::kBgr;
  std::vector<unsigned char> pixels;
};

// Decodes a BMP file's bytes: 8 bits a pixel with a palette (gray when the
// palette is), 24 bits, and 32 bits (plain or with the usual colour masks);
// rows bottom-up or top-down. Anything else, a file cut short or a picture
// larger than kMaxBmpPixels fails with a reason.
platform::Status DecodeBmp(std::string_view bytes, BmpImage* image);

inline constexpr long long kMaxBmpPixels = 64LL * 1024 * 1024;

}  // namespace pelquin::readerdll
