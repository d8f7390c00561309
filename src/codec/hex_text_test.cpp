#include "codec/hex_text.h"

#include <gtest/gtest.h>

namespace pelquin::codec {
namespace {

struct HexCase {
  const char* text;
  std::vector<uint8_t> bytes;
};

TEST(HexToByeTest, ReadsEachPairOnItsOwn) {
  const HexCase cases[] = {
      {"", {}},
      {"7", {}},  // a last odd character is ignored
      {"0a1B", {0x0A, 0x1B}},
      {"FFfe0", {0xFF, 0xFE}},
      {"zz12", {0x00, 0x12}},  // not a number: byte 0, the rest still read
      {"1z", {0x00}},
      {"-1", {0xFF}},  // a sign in a pair: the value's low eight bits
      {"-f+a", {0xF1, 0x0A}},
      {"-0", {0x00}},
      {"--+-", {0x00, 0x00}},
      {" 1", {0x00}},
      {"1-", {0x00}},
      {"0x10", {0x00, 0x10}},
  };
  for (const HexCase& c : cases) {
    EXPECT_EQ(HexToBye(c.text), c.bytes) << '"' << c.text << '"';
  }
}

TEST(ByteToHexTest, WritesTwoLowerCaseDigitsAByteAndReadsBack) {
  std::vector<uint8_t> bytes = {0x00, 0x0F, 0xA0, 0xFF, 0x5C};
  EXPECT_EQ(ByteToHex(bytes), "000fa0ff5c");
  EXPECT_EQ(HexToBye(ByteToHex(bytes)), bytes);
  EXPECT_EQ(ByteToHex(nullptr, 0), "");
}

}  // namespace
}  // namespace pelquin::codec
