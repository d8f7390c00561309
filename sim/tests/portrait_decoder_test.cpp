// The stand-in portrait decoder: block files in, 102 x 126 BMP files out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/core/portrait.h"
#include "sim/tests/standin_test_support.h"

namespace pelquin::sim::testing {
namespace {

// Most tests write a block file into the test folder, pass its path to GetBmp in GBK and look at
// the return code and at the BMP beside the block. One test skips the library and draws a face
// directly, to check single pixels. The blocks come from SamplePortraitBlock or
// EncodePortraitBlock, and the failure cases damage or shorten a good one.
constexpr const char* kWlt = "WltRS.dll";

// Reads a little-endian number of up to four bytes; the caller makes sure they exist. The cast to
// uint8_t stops a byte such as CE from being sign-extended: the file size 38862 is stored as CE 97
// 00 00.
uint32_t Le(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

class PortraitDecoderTest : public StandinTest {
 protected:
  int GetBmp(const std::string& utf8_path) {
    std::string gbk = env_->ConvertText(utf8_path, platform::TextEncoding::kUtf8, platform::TextEncoding::kGbk);
    return Fn<GetBmpFn>(kWlt, "GetBmp")(gbk.c_str(), 2);
  }
  std::string ReadOrEmpty(const std::string& path) {
    std::string contents;
    env_->ReadFile(path, &contents);
    return contents;
  }
};

TEST_F(PortraitDecoderTest, DecodesABlockIntoA24BitBmpBesideIt) {
  // The service hands the path over in GBK; a name in Chinese must survive that.
  std::string block_path = WriteTempFile("照片990101199004120023.wlt", SamplePortraitBlock());
  std::string bmp_path = block_path.substr(0, block_path.size() - 4) + ".bmp";
  ASSERT_EQ(GetBmp(block_path), 1);
  std::string bmp = ReadOrEmpty(bmp_path);
  // The header fields below are read without range checks, so the 54 header bytes must be there
  // first.
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(Le(bmp, 2, 4), bmp.size());
  EXPECT_EQ(Le(bmp, 10, 4), 54u);
  EXPECT_EQ(Le(bmp, 18, 4), 102u);
  EXPECT_EQ(Le(bmp, 22, 4), 126u);
  EXPECT_EQ(Le(bmp, 28, 2), 24u);
  EXPECT_EQ(Le(bmp, 30, 4), 0u) << "uncompressed";
  EXPECT_EQ(bmp.size(), 54u + 308u * 126u) << "rows of 306 bytes padded to 308";

  // The same block always gives the same picture; another face another one.
  ASSERT_TRUE(env_->RemoveFile(bmp_path).ok());
  // The first picture was removed, so this call has to write it again and the comparison cannot
  // pass on the old file.
  ASSERT_EQ(GetBmp(block_path), 1);
  EXPECT_EQ(ReadOrEmpty(bmp_path), bmp);
  FaceDescription other;
  other.hair_style = 1;
  other.glasses = true;
  std::string other_path = WriteTempFile("other.wlt", EncodePortraitBlock(other));
  ASSERT_EQ(GetBmp(other_path), 1);
  std::string other_bmp = ReadOrEmpty(env_->JoinPath(folder_, "other.bmp"));
  EXPECT_EQ(other_bmp.size(), bmp.size());
  EXPECT_NE(other_bmp, bmp);
}

TEST_F(PortraitDecoderTest, DrawsTheFaceTheBlockDescribes) {
  FaceDescription face;
  face.background = {10, 200, 30};
  face.skin = {250, 220, 190};
  // The face goes through the block format and back, so a colour lost in encoding would show in
  // the pixels.
  Picture picture = DrawFace(*DecodePortraitBlock(EncodePortraitBlock(face)));
  ASSERT_EQ(picture.width(), 102);
  ASSERT_EQ(picture.height(), 126);
  EXPECT_EQ(picture.At(2, 2), face.background) << "a corner shows the background";
  EXPECT_EQ(picture.At(38, 72), face.skin) << "the cheeks are skin";
}

TEST_F(PortraitDecoderTest, FailuresGiveTheDecoderCodes) {
  std::string corrupted = SamplePortraitBlock();
  // One flipped bit keeps the length right, so the block has to be refused for its content.
  corrupted[100] ^= 0x01;
  struct Case {
    const char* what;
    std::string name;
    std::string contents;  // empty: no file at all
    int expected;
  };
  const Case cases[] = {
      {"wrong suffix", "photo.bmp", SamplePortraitBlock(), -2},
      {"missing file", "missing.wlt", "", -3},
      {"all zeros, as after a failed read", "zeros.wlt", std::string(1024, '\0'), -4},
      {"damaged block", "damaged.wlt", corrupted, -4},
      {"short block", "short.wlt", SamplePortraitBlock().substr(0, 512), -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = c.contents.empty() ? env_->JoinPath(folder_, c.name) : WriteTempFile(c.name, c.contents);
    EXPECT_EQ(GetBmp(path), c.expected);
    // For the wrong suffix the input is itself photo.bmp, so the derived name is the input file,
    // which does exist.
    if (c.expected != -2) {
      EXPECT_FALSE(env_->PathExists(path.substr(0, path.size() - 4) + ".bmp", nullptr));
    }
  }
  // Called directly, because the helper takes a string and cannot pass null.
  EXPECT_EQ(Fn<GetBmpFn>(kWlt, "GetBmp")(nullptr, 2), -3);
}

TEST_F(PortraitDecoderTest, InjectedFailureWritesNoPicture) {
  std::string block_path = WriteTempFile("card.wlt", SamplePortraitBlock());
  MustSim({"fail", "GetBmp", "-6", "--times", "1"});
  EXPECT_EQ(GetBmp(block_path), -6);
  EXPECT_FALSE(env_->PathExists(env_->JoinPath(folder_, "card.bmp"), nullptr));
  // The same block now decodes, so the failure came from the injection alone.
  EXPECT_EQ(GetBmp(block_path), 1);
  EXPECT_TRUE(env_->PathExists(env_->JoinPath(folder_, "card.bmp"), nullptr));
}

}  // namespace
}  // namespace pelquin::sim::testing
