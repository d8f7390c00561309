/*
 * Checks the exact text that FormatSamId and FormatSecCardId make from fixed byte arrays, with
 * all-zero and largest values among them.
 */
#include <gtest/gtest.h>

#include "readerdll/identifier_text.h"

namespace pelquin::readerdll {
namespace {

TEST(FormatSamIdTest, LaysOutTheSecurityModuleNumber) {
  struct Case {
    uint8_t number[16];
    const char* text;
  };
  // Bytes 4 to 15 hold three 32-bit numbers, low byte first: 92 B7 32 01 is 0x0132B792, or
  // 20101010. The first is filled with blanks to eight places, the others with zeros to ten. Eight
  // is a minimum, so 4294967295 keeps its ten digits.
  const Case cases[] = {
      {{0x05, 0x00, 0x01, 0x00, 0x92, 0xB7, 0x32, 0x01, 0x39, 0x30, 0x00, 0x00, 0x4D, 0xE6, 0x40,
        0xBB},
       "05.01-20101010-0000012345-3141592653"},
      {{0x05, 0x00, 0x01, 0x00, 0xD2, 0x04, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00},
       "05.01-    1234-0000000007-0000000000"},
      // The middle part is byte 3's decimal text followed by byte 2's: 12 and
      // 34 give 1234, 255 and 255 give 255255.
      {{0x02, 0x01, 0x22, 0x0C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "12.1234-       1-0000000000-0000000000"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF},
       "255255.255255-4294967295-4294967295-4294967295"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSamId(c.number), c.text);
}

TEST(FormatSecCardIdTest, WritesUpperCaseHexAndOneBlank) {
  const uint8_t identifier[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(FormatSecCardId(identifier), "0123456789ABCDEF ");
  const uint8_t zeros[8] = {};
  EXPECT_EQ(FormatSecCardId(zeros), "0000000000000000 ");
}

}  // namespace
}  // namespace pelquin::readerdll
