#include "fingerprint/raw_image_bmp.h"

#include <gtest/gtest.h>

namespace pelquin::fingerprint {
namespace {

TEST(RawImageBmp, RowsGoBottomUpAfterTheGrayPalette) {
  std::array<uint8_t, kRawImageSize> raw{};
  for (int row = 0; row < kImageHeight; ++row) {
    for (int x = 0; x < kImageWidth; ++x) raw[row * kImageWidth + x] = static_cast<uint8_t>(row);
  }
  raw[0] = 7;  // the top row's first pixel
  const std::string bmp = RawImageToBmp(raw);
  ASSERT_EQ(bmp.size(), 93238u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<uint8_t>(bmp[2]) | static_cast<uint8_t>(bmp[3]) << 8 |
                static_cast<uint8_t>(bmp[4]) << 16,
            93238);
  // Palette entry i: i, i, i, 255.
  for (int i : {0, 1, 128, 255}) {
    EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 4 * i]), i);
    EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 4 * i + 2]), i);
    EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 4 * i + 3]), 255);
  }
  // The bottom row (359, whose low byte is 103) comes first, the top row last.
  EXPECT_EQ(static_cast<uint8_t>(bmp[1078]), static_cast<uint8_t>(359));
  EXPECT_EQ(static_cast<uint8_t>(bmp[1078 + 359 * kImageWidth]), 7);
  EXPECT_EQ(static_cast<uint8_t>(bmp[1078 + 359 * kImageWidth + 1]), 0);
}

}  // namespace
}  // namespace pelquin::fingerprint
