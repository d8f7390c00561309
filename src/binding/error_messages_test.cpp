/*
 * Checks both conversions of result codes against fixed texts: a sample of the messages along with
 * codes that have none, and the hexadecimal form on both sides of zero and at the ends of int32_t.
 */
#include "binding/error_messages.h"

#include <gtest/gtest.h>

namespace pelquin::binding {
namespace {

TEST(GetErrorMagTest, MapsEveryKindOfCode) {
  struct Case {
    int32_t code;
    const char* message;
  };
  // The texts are spelled out again, tabs included, so a changed character in one of these
  // messages fails the test.
  const Case cases[] = {
      {0, "操作成功"},
      {0x90, "操作成功"},
      {0x1, "打开端口失败/端口号不合法"},
      {0x41, "读居民身份证操作失败"},
      {0x80, "寻找居民身份证失败"},
      {0x91, "居民身份证中无此项 内容"},
      {0x9F, "寻找居民身份证成功"},
      {10000, "加载 sdtapi.dll 失败"},
      {10001, "加载 SDT_GetCOMBaud 函数失败"},
      {10003, "加载 SDT_OpenPort 函数失败"},
      {10006, "加载 SDT_SetMaxRFByte\t函数失败"},
      {10007, "加载 SDT_GetSAMStatus\t函数失败"},
      {10008, "加载 SDT_GetSAMID\t函数失败"},
      {10011, "加载 SDT_SelectIDCard\t函数失败"},
      {10012, "加载 SDT_ReadBaseMsg 函数失败"},
      {10014, "加载 SDT_ReadNewAppMsg 函数失败"},
      {11000, "加载 WltRS.dll 失败"},
      {11001, "加载 GetBmp 函数失败"},
      {12000, "转码初始化错误"},
      {kReaderNoAnswer, "读卡器无响应，请重新插拔读卡器"},
      {kScannerNoAnswer, "指纹仪无响应，请重新插拔指纹仪"},
      {-1, "参数错误"},
      {-7, "其它错误"},
      {-9, "其他错误"},
      // Codes without a message of their own.
      {-8, "无法解析的错误"},
      {10015, "无法解析的错误"},
      {12001, "无法解析的错误"},
      {12004, "无法解析的错误"},
      {13000, "无法解析的错误"},
      {14007, "无法解析的错误"},
      {0x9E, "无法解析的错误"},
      {INT32_MIN, "无法解析的错误"},
  };
  for (const Case& c : cases) {
    // Names the code, because all rows fail at this same source line.
    EXPECT_EQ(GetErrorMag(c.code), c.message) << "code " << c.code;
  }
}

TEST(CodeTextTest, WritesLowerCaseHexWithTheSignAfterThePrefix) {
  EXPECT_EQ(CodeText(0x90), "0x90");
  EXPECT_EQ(CodeText(0), "0x0");
  // A decimal load code: 2 * 4096 + 7 * 256 + 1 * 16 + 3 = 10003.
  EXPECT_EQ(CodeText(10003), "0x2713");
  EXPECT_EQ(CodeText(0x9F), "0x9f");
  EXPECT_EQ(CodeText(-10), "0x-a");
  EXPECT_EQ(CodeText(-1), "0x-1");
  EXPECT_EQ(CodeText(INT32_MAX), "0x7fffffff");
  // The one value whose magnitude, 2147483648, needs the wider type.
  EXPECT_EQ(CodeText(INT32_MIN), "0x-80000000");
}

}  // namespace
}  // namespace pelquin::binding
