/*
 * Builds a gray BMP file in a string, writing each header field byte by byte so that neither
 * struct padding nor the host's byte order can change the result.
 */
#include "fingerprint/raw_image_bmp.h"

namespace pelquin::fingerprint {

namespace {

void Put16(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

// Lowest byte first: the file size 93238 is 0x00016C36 and goes out as 36 6C 01 00.
void Put32(std::string* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::string RawImageToBmp(const std::array<uint8_t, kRawImageSize>& raw) {
  // The palette is 256 entries of 4 bytes, so the pixels start at 1078.
  constexpr uint32_t kPixelOffset = 14 + 40 + 1024;
  std::string bmp;
  bmp.reserve(kBmpFileSize);
  bmp += "BM";
  Put32(&bmp, kBmpFileSize);
  Put32(&bmp, 0);  // two reserved words
  Put32(&bmp, kPixelOffset);
  Put32(&bmp, 40);
  Put32(&bmp, kImageWidth);
  Put32(&bmp, kImageHeight);  // positive: bottom-up rows
  Put16(&bmp, 1);
  Put16(&bmp, 8);
  Put32(&bmp, 0);  // no compression
  Put32(&bmp, kRawImageSize);
  Put32(&bmp, 0);
  Put32(&bmp, 0);
  Put32(&bmp, 0);
  Put32(&bmp, 0);
  for (int i = 0; i < 256; ++i) {
    bmp.push_back(static_cast<char>(i));
    bmp.push_back(static_cast<char>(i));
    bmp.push_back(static_cast<char>(i));
    bmp.push_back(static_cast<char>(255));
  }
  // BMP rows must fill a multiple of 4 bytes; 256 does, so no padding is written.
  for (int row = kImageHeight - 1; row >= 0; --row) {
    bmp.append(reinterpret_cast<const char*>(raw.data()) + row * kImageWidth, kImageWidth);
  }
  return bmp;
}

}  // namespace pelquin::fingerprint
