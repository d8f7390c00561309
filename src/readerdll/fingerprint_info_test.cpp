/*
 * Runs FillFingerprintFields over blocks from empty to two full records and compares every text
 * field it sets, then checks LowerHex and FpFingerName directly. The blocks are built by FpBlock,
 * and SetRecord then overwrites the three bytes that carry meaning.
 */
#include "readerdll/fingerprint_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelquin::readerdll {
namespace {

// A block of `count` bytes whose bytes run 0, 1, 2, ... so that hexadecimal
// text shows which bytes it came from; the record bytes are set on top.
std::vector<uint8_t> FpBlock(size_t count) {
  std::vector<uint8_t> b(count);
  // Bytes 0, 1 and 2 become 3, 10 and 17, and the pattern repeats every 256 bytes, so two records
  // differ only where SetRecord changed them.
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

void SetRecord(std::vector<uint8_t>* b, size_t record, uint8_t result, uint8_t position,
               uint8_t quality) {
  (*b)[record * 512 + 4] = result;
  (*b)[record * 512 + 5] = position;
  (*b)[record * 512 + 6] = quality;
}

// One block and the fields expected from it; feature1 and feature2 say whether that record's
// hexadecimal text should be present.
struct FpCase {
  const char* name;
  std::vector<uint8_t> block;
  std::string describe;
  std::string finger1, quality1, result1, finger2, quality2, result2;
  bool feature1, feature2;
};

TEST(FingerprintFieldsTest, BlocksOfEverySize) {
  std::vector<uint8_t> one = FpBlock(512);
  SetRecord(&one, 0, 1, 98, 0);
  // One full record and 188 bytes of a second, which must count as absent.
  std::vector<uint8_t> partial = FpBlock(700);
  SetRecord(&partial, 0, 2, 12, 55);
  std::vector<uint8_t> two = FpBlock(1024);
  SetRecord(&two, 0, 1, 11, 80);
  SetRecord(&two, 1, 3, 16, 0);
  std::vector<uint8_t> odd = FpBlock(1024);
  // Result 9 has no wording of its own, and position 21 lies just past the last finger.
  SetRecord(&odd, 0, 9, 21, 100);
  // Position 0 names no finger, yet result 1 still puts 无指纹 and the quality into the description.
  SetRecord(&odd, 1, 1, 0, 255);

  const std::vector<FpCase> cases = {
      {"no fingerprint", {}, "无指纹", "", "", "", "", "", "", false, false},
      {"less than one record", FpBlock(300), "", "", "", "", "", "", "", false, false},
      {"one record", one, "指纹1:左手不正确指位注册成功,质量未知", "左手不正确指位", "未知",
       "注册成功", "", "", "", true, false},
      {"one record and a part", partial, "指纹1:注册失败", "右手食指", "55", "注册失败", "",
       "", "", true, false},
      {"two records", two, "指纹1:右手拇指注册成功,质量80,指纹2:未注册", "右手拇指", "80",
       "注册成功", "左手拇指", "未知", "未注册", true, true},
      {"unknown result and positions", odd, "指纹1:未知,指纹2:无指纹注册成功,质量255",
       "无指纹", "100", "未知", "无指纹", "255", "注册成功", true, true},
  };
  for (const FpCase& c : cases) {
    SCOPED_TRACE(c.name);
    device::CardMsg msg;
    // For the empty block data() may be null, which is fine because a count of 0 reads no byte.
    FillFingerprintFields(c.block.data(), c.block.size(), &msg);
    EXPECT_EQ(msg.FpDescribe, c.describe);
    EXPECT_EQ(msg.FpData, LowerHex(c.block.data(), c.block.size()));
    EXPECT_EQ(msg.FpData.size(), 2 * c.block.size());
    EXPECT_EQ(msg.FpFingerName1, c.finger1);
    EXPECT_EQ(msg.FpQuality1, c.quality1);
    EXPECT_EQ(msg.FpRegResult1, c.result1);
    EXPECT_EQ(msg.FpFingerName2, c.finger2);
    EXPECT_EQ(msg.FpQuality2, c.quality2);
    EXPECT_EQ(msg.FpRegResult2, c.result2);
    // A record's 512 bytes make 1024 digits, so the second record's text starts at digit 1024.
    EXPECT_EQ(msg.FpFeature1, c.feature1 ? msg.FpData.substr(0, 1024) : "");
    EXPECT_EQ(msg.FpFeature2, c.feature2 ? msg.FpData.substr(1024, 1024) : "");
  }
}

TEST(FingerprintFieldsTest, HexIsLowerCaseTwoDigitsPerByte) {
  const uint8_t bytes[] = {0x00, 0x0A, 0xAB, 0xFF, 0x10};
  EXPECT_EQ(LowerHex(bytes, sizeof bytes), "000aabff10");
}

TEST(FingerprintFieldsTest, FingerNames) {
  // Covers the edges of both code ranges: 11, 20, 97 and 99 inside, 10, 21, 96 and 100 just
  // outside.
  const std::vector<std::pair<int, std::string>> names = {
      {11, "右手拇指"}, {15, "右手小指"}, {16, "左手拇指"}, {20, "左手小指"},
      {97, "右手不正确指位"}, {98, "左手不正确指位"}, {99, "其他指位"},
      {10, "无指纹"}, {21, "无指纹"}, {0, "无指纹"}, {96, "无指纹"}, {100, "无指纹"}};
  for (const auto& [code, name] : names) EXPECT_EQ(FpFingerName(code), name) << code;
}

}  // namespace
}  // namespace pelquin::readerdll
