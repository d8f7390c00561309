#include "readerdll/convert_to_string.h"

#include <gtest/gtest.h>

namespace pelquin::readerdll {
namespace {

TEST(ConvertToStringTest, GbkToUtf8) {
  EXPECT_EQ(ConvertToString("\xD6\xD0\xCE\xC4 ok", "gbk", "utf-8"), "中文 ok");
  EXPECT_EQ(ConvertToString("\xD6\xD0", "GBK", "UTF-8"), "中");
  EXPECT_EQ(ConvertToString("", "gbk", "utf-8"), "");
}

TEST(ConvertToStringTest, InvalidBytesBecomeReplacementCharacters) {
  // 0xFF starts no GBK character.
  EXPECT_EQ(ConvertToString("a\xFF" "b", "gbk", "utf-8"), "a\xEF\xBF\xBD" "b");
  // The UTF-8 of the first pass is read as GBK on the second: 中 turns into 涓
  // and a lone trailing byte.
  EXPECT_EQ(ConvertToString("\xD6\xD0", "gbk", "gbk"), "涓\xEF\xBF\xBD");
}

TEST(ConvertToStringTest, UnknownCharacterSetLeavesTextAlone) {
  EXPECT_EQ(ConvertToString("\xD6\xD0", "ebcdic", "utf-8"), "\xD6\xD0");
}

}  // namespace
}  // namespace pelquin::readerdll
