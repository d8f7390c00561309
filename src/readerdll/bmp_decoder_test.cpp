/*
 * Builds BMP files in memory and checks what DecodeBmp makes of them. MakeBmp writes a file from a
 * BmpSpec, with pixels that follow from Value(x, y), so the tests can work out any expected byte
 * from its position alone. One test walks through the accepted forms pixel by pixel; the other
 * feeds in files that must each be refused with a message.
 */
#include "readerdll/bmp_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelquin::readerdll {
namespace {

// Writes the low byte first, and Put32 likewise the low half first, so the files are little-endian
// on any machine.
void Put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8 & 0xFF));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The cases fill this by position, so the order of the fields matters: {3, -2, 24} is a width of
// 3, two rows stored from the top, and 24 bits.
struct BmpSpec {
  int32_t width = 2;
  int32_t height = 2;  // negative: rows stored from the top
  uint16_t bits = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB entries
  std::vector<uint32_t> masks;    // written after the header when given
};

// A BMP file whose pixel at (x, y), counted from the top, has the value
// Value(x, y): a palette index at 8 bits, else blue, green, red from it.
uint8_t Value(int x, int y) { return static_cast<uint8_t>(10 * x + 100 * y + 1); }

std::string MakeBmp(const BmpSpec& spec) {
  const int rows = spec.height < 0 ? -spec.height : spec.height;
  // Worked out here apart from the decoder: 3 pixels of 24 bits take 12 bytes and 3 of 8 bits take
  // 4, so both widths exercise the padding.
  const size_t stride = (static_cast<size_t>(spec.width) * spec.bits + 31) / 32 * 4;
  std::string header;
  Put32(&header, 40);
  Put32(&header, static_cast<uint32_t>(spec.width));
  Put32(&header, static_cast<uint32_t>(spec.height));
  Put16(&header, 1);
  Put16(&header, spec.bits);
  Put32(&header, spec.compression);
  Put32(&header, static_cast<uint32_t>(stride * rows));
  Put32(&header, 2835);
  Put32(&header, 2835);
  Put32(&header, static_cast<uint32_t>(spec.palette.size()));
  Put32(&header, 0);
  // The masks directly follow the 40-byte header, at byte 54 of the file, which is where the
  // decoder looks for them.
  for (uint32_t m : spec.masks) Put32(&header, m);
  for (uint32_t entry : spec.palette) Put32(&header, entry);

  std::string pixels;
  for (int r = 0; r < rows; ++r) {
    // Turns the stored row into the row counted from the top, so the picture is the same whichever
    // way the rows are stored.
    const int y = spec.height < 0 ? r : rows - 1 - r;
    std::string row;
    for (int x = 0; x < spec.width; ++x) {
      const uint8_t v = Value(x, y);
      if (spec.bits == 8) row.push_back(static_cast<char>(v));
      // Blue, green and red differ by one, so swapped channels would show. At 16 bits nothing is
      // added and the row is only zero padding, which is enough for a file that is to be refused.
      if (spec.bits >= 24) row += std::string{char(v), char(v + 1), char(v + 2)};
      if (spec.bits == 32) row.push_back('\0');
    }
    row.resize(stride, '\0');
    pixels += row;
  }
  std::string file = "BM";
  Put32(&file, static_cast<uint32_t>(14 + header.size() + pixels.size()));
  Put32(&file, 0);
  // Header, masks and palette all count towards the pixel offset: 54 for plain 24 bits, 66 with
  // three masks, 1078 with 256 palette entries.
  Put32(&file, static_cast<uint32_t>(14 + header.size()));
  return file + header + pixels;
}

std::vector<uint32_t> GrayPalette() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 256; ++i) p.push_back(i << 16 | i << 8 | i);
  return p;
}

TEST(BmpDecoderTest, DecodesTheUsualFormsRowsFromTheTop) {
  std::vector<uint32_t> colour_palette = GrayPalette();
  for (uint32_t& e : colour_palette) e ^= 0x00FF0000;  // red turned over: no longer gray
  const struct {
    const char* name;
    BmpSpec spec;
    BmpPixels format;
  } cases[] = {
      {"24 bits, bottom-up, padded rows", {3, 2, 24}, BmpPixels::kBgr},
      {"24 bits, top-down", {3, -2, 24}, BmpPixels::kBgr},
      {"32 bits", {2, 3, 32}, BmpPixels::kBgrx},
      {"32 bits with colour masks", {2, 2, 32, 3, {}, {0xFF0000, 0xFF00, 0xFF}}, BmpPixels::kBgrx},
      {"8 bits, gray palette", {3, 2, 8, 0, GrayPalette()}, BmpPixels::kGray},
      {"8 bits, colour palette", {3, -2, 8, 0, colour_palette}, BmpPixels::kBgr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpImage image;
    platform::Status s = DecodeBmp(MakeBmp(c.spec), &image);
    ASSERT_TRUE(s.ok()) << s.message;
    const int rows = c.spec.height < 0 ? -c.spec.height : c.spec.height;
    EXPECT_EQ(image.width, c.spec.width);
    EXPECT_EQ(image.height, rows);
    EXPECT_EQ(image.format, c.format);
    const size_t size = c.format == BmpPixels::kGray ? 1 : c.format == BmpPixels::kBgr ? 3 : 4;
    // An exact size shows that no row padding was carried over; it is an ASSERT because the loops
    // below index by it.
    ASSERT_EQ(image.pixels.size(), size * c.spec.width * rows);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < c.spec.width; ++x) {
        const unsigned char* p = &image.pixels[(y * c.spec.width + x) * size];
        const uint8_t v = Value(x, y);
        // Entry v of this palette has blue and green v but red v ^ 0xFF: index 11 must come out as
        // 11, 11, 244.
        if (c.spec.bits == 8 && c.format == BmpPixels::kBgr) {
          EXPECT_EQ(p[0], v);
          EXPECT_EQ(p[2], static_cast<uint8_t>(v ^ 0xFF)) << "the palette's red";
        } else {
          EXPECT_EQ(p[0], v) << x << "," << y;
          if (size >= 3) EXPECT_EQ(p[2], static_cast<uint8_t>(v + 2)) << x << "," << y;
        }
      }
    }
  }
}

TEST(BmpDecoderTest, RefusesWhatItCannotReadWithAReason) {
  std::string good = MakeBmp({4, 4, 24});
  std::string huge = MakeBmp({1, 1, 24});
  // Bytes 18 and 22 start the width and height fields. That is 32639 each way, over a thousand
  // million pixels against a limit of 67108864, and the size check must refuse it before the
  // missing pixel data is noticed.
  huge[18] = huge[19] = huge[22] = huge[23] = '\x7F';  // 0x7F7F x 0x7F7F pixels
  // A header size that, added to the file header's 14 bytes, wraps to 0 in
  // 32 bits: the file is 18 bytes long.
  std::string wrapping = good.substr(0, 14);
  Put32(&wrapping, 0xFFFFFFF2);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a BMP", "GIF89a" + good.substr(6)},
      {"header cut short", good.substr(0, 30)},
      {"header size wrapping the sum", wrapping},
      {"pixels cut short", good.substr(0, good.size() - 1)},
      {"run-length compressed", MakeBmp({2, 2, 8, 1, GrayPalette()})},
      {"16 bits", MakeBmp({2, 2, 16})},
      {"odd colour masks", MakeBmp({2, 2, 32, 3, {}, {0xFF, 0xFF00, 0xFF0000}})},
      {"no pixels", MakeBmp({0, 2, 24})},
      {"too large", huge},
  };
  // Only the presence of a message is checked, not its wording, and the case's name tells which
  // file was accepted by mistake.
  for (const auto& c : cases) {
    BmpImage image;
    platform::Status s = DecodeBmp(c.bytes, &image);
    EXPECT_FALSE(s.ok()) << c.name;
    EXPECT_FALSE(s.message.empty()) << c.name;
  }
}

}  // namespace
}  // namespace pelquin::readerdll
