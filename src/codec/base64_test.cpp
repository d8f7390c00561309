/*
 * Checks the encoder and both decoders against fixed pairs, round trips and broken texts.
 * Base64Decode must give all the bytes or none, while Base64DecodePrefix keeps what stands before
 * the first bad group.
 */
#include "codec/base64.h"

#include <gtest/gtest.h>

namespace pelquin::codec {
namespace {

TEST(Base64Test, KnownVectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The two letters beyond A-Z, a-z, 0-9 are "+" and "/".
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    std::string decoded;
    EXPECT_TRUE(Base64Decode(text, &decoded)) << text;
    EXPECT_EQ(decoded, bytes);
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The three lengths give the three possible endings: 254 is 84 groups of three and 2 bytes (one
  // "="), 255 is 85 full groups (no padding), 256 leaves 1 byte (two "=").
  for (size_t length : {254u, 255u, 256u}) {
    std::string text = Base64Encode(bytes.substr(0, length));
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    std::string decoded;
    ASSERT_TRUE(Base64Decode(text, &decoded));
    EXPECT_EQ(decoded, bytes.substr(0, length));
  }
}

TEST(Base64Test, DecodeSkipsLineBreaks) {
  std::string decoded;
  ASSERT_TRUE(Base64Decode("Zm9v\r\nYmFy\n", &decoded));
  EXPECT_EQ(decoded, "foobar");
}

TEST(Base64Test, DecodeRefusesMalformedText) {
  // "====" fails although its last two places may be padding: the first two must still be symbols.
  // "Zg==Zm9v" fails because padding counts only in the last group.
  for (const char* text : {"Zm9", "Zg", "Zg=", "Z===", "====", "Zm=v", "Zg==Zm9v", "Zm9v YmFy",
                           "Zm9-", "Zm9_", "Zm9\x80"}) {
    // Filled beforehand, so the check below shows that a failed decode clears the output.
    std::string decoded = "left over";
    EXPECT_FALSE(Base64Decode(text, &decoded)) << text;
    EXPECT_TRUE(decoded.empty()) << text;
  }
}

}  // namespace
}  // namespace pelquin::codec

namespace pelquin::codec {
namespace {

// A failing group adds nothing, even when it starts well: of "TW!u" not even the byte that "TW"
// holds is kept.
TEST(Base64Test, PrefixKeepsTheGroupsBeforeTheFirstError) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWFuTWE=", "ManMa"},
      {"TWFuTW!u", "Man"},     // an invalid symbol in the second group
      {"TWFuTWFuTW", "ManMan"},  // a last group cut short
      {"TW=uTWFu", ""},        // "=" before the last group
      {"!!!!", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64DecodePrefix(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace pelquin::codec
