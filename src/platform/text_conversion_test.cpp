#include <gtest/gtest.h>

#include <string>

#include "platform/env.h"

namespace pelquin::platform {
namespace {

using namespace std::string_literals;

const std::string kReplacementUtf8 = "\xEF\xBF\xBD";
const std::string kReplacementUtf16 = "\xFD\xFF"s;

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Invalid input becomes U+FFFD, one for each bad piece, and the valid text
// around it comes through untouched.
TEST(ConvertTextTest, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    const char* what;
    std::string input;
    TextEncoding from, to;
    std::string expected;
  } cases[] = {
      {"a byte no UTF-8 text holds",
       "a\xFF"
       "b",
       TextEncoding::kUtf8, TextEncoding::kUtf16Le, "a\0"s + kReplacementUtf16 + "b\0"s},
      {"a byte no UTF-8 text holds, to UTF-8",
       "a\xFF"
       "b",
       TextEncoding::kUtf8, TextEncoding::kUtf8, "a" + kReplacementUtf8 + "b"},
      {"a UTF-8 sequence cut at the end", "a\xE4", TextEncoding::kUtf8, TextEncoding::kUtf16Le,
       "a\0"s + kReplacementUtf16},
      {"UTF-16 of odd length", "a\0b"s, TextEncoding::kUtf16Le, TextEncoding::kUtf8,
       "a" + kReplacementUtf8},
      {"a lone UTF-16 surrogate",
       "\x00\xD8"
       "a\0"s,
       TextEncoding::kUtf16Le, TextEncoding::kUtf8, kReplacementUtf8 + "a"},
      {"a GBK lead byte cut at the end", "a\x81", TextEncoding::kGbk, TextEncoding::kUtf8,
       "a" + kReplacementUtf8},
      // The space after a lead byte is no trail byte: it stays text.
      {"a GBK lead byte before a space", "a\x81 b", TextEncoding::kGbk, TextEncoding::kUtf8,
       "a" + kReplacementUtf8 + " b"},
  };
  Env* env = Env::Default();
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(env->ConvertText(c.input, c.from, c.to)), Hex(c.expected)) << c.what;
  }
}

// A rare character of a name that GBK lacks is one '?', whatever number of
// bytes or units it takes in the source.
TEST(ConvertTextTest, CharacterTheTargetLacksBecomesOneReplacement) {
  const std::string utf8 = "a\xF0\xA0\xAE\xB7" "b";     // U+20BB7, a surname character
  const std::string utf16 = "a\0\x42\xD8\xB7\xDF" "b\0"s;  // the same as a surrogate pair
  Env* env = Env::Default();
  EXPECT_EQ(env->ConvertText(utf8, TextEncoding::kUtf8, TextEncoding::kGbk), "a?b");
  EXPECT_EQ(env->ConvertText(utf16, TextEncoding::kUtf16Le, TextEncoding::kGbk), "a?b");
}

TEST(ConvertTextTest, ChineseTextGoesBothWays) {
  Env* env = Env::Default();
  const std::string utf8 = "中文 ok";
  const std::string gbk = "\xD6\xD0\xCE\xC4 ok";
  const std::string utf16 = "\x2D\x4E\x87\x65 \0o\0k\0"s;
  EXPECT_EQ(Hex(env->ConvertText(utf8, TextEncoding::kUtf8, TextEncoding::kGbk)), Hex(gbk));
  EXPECT_EQ(env->ConvertText(gbk, TextEncoding::kGbk, TextEncoding::kUtf8), utf8);
  EXPECT_EQ(Hex(env->ConvertText(utf8, TextEncoding::kUtf8, TextEncoding::kUtf16Le)), Hex(utf16));
  EXPECT_EQ(env->ConvertText(utf16, TextEncoding::kUtf16Le, TextEncoding::kUtf8), utf8);
}

}  // namespace
}  // namespace pelquin::platform
