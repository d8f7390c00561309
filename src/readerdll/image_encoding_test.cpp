/*
 * Runs compressBmp and Img2Base64 on files in a temporary folder and checks both what they return
 * and what they leave on disk. The tests write a drawn portrait, or bytes that are no picture, and
 * then make the call. JPEG output is decoded again with TurboJPEG, so that size, colours and
 * orientation are judged from the pixels.
 */
#include "readerdll/image_encoding.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "codec/base64.h"
#include "support/binding_test_support.h"
#include "sim/core/portrait.h"

namespace pelquin::readerdll {
namespace {

// A portrait whose background is strongly coloured, so that swapped colour
// channels show.
std::string ColouredPortraitBmp() {
  sim::FaceDescription face;
  // Red 200 and blue 60 lie far apart; with equal values an exchange of the two channels would go
  // unseen.
  face.background = {200, 30, 60};
  return sim::EncodeBmp24(sim::DrawFace(face));
}

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// Decodes with TurboJPEG; false when the bytes are not a JPEG.
bool DecodeJpeg(const std::string& jpeg, DecodedJpeg* out) {
  tjhandle handle = tjInitDecompress();
  auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int subsampling = 0;
  int colourspace = 0;
  // The header is read first because its width and height size the pixel buffer.
  bool ok = tjDecompressHeader3(handle, data, jpeg.size(), &out->width, &out->height,
                                &subsampling, &colourspace) == 0;
  if (ok) {
    // TJPF_RGB takes three bytes a pixel and the pitch of 0 below means rows without padding, so
    // pixel (x, y) starts at (y * width + x) * 3.
    out->rgb.resize(static_cast<size_t>(out->width * out->height * 3));
    ok = tjDecompress2(handle, data, jpeg.size(), out->rgb.data(), out->width, 0, out->height,
                       TJPF_RGB, 0) == 0;
  }
  tjDestroy(handle);
  return ok;
}

class ImageEncodingTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return env_->JoinPath(folder_.path(), name); }
  std::string Read(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(env_->ReadFile(path, &bytes).ok()) << path;
    return bytes;
  }
  bool Exists(const std::string& path) { return env_->PathExists(path, nullptr); }

  platform::Env* env_ = platform::Env::Default();
  testing::TempFolder folder_;
  const std::string bmp_ = ColouredPortraitBmp();
};

TEST_F(ImageEncodingTest, CompressesAtTheRequestedQuality) {
  std::string bmp_path = Path("face.bmp");
  ASSERT_TRUE(env_->WriteFile(bmp_path, bmp_, platform::FileAccess::kEveryone).ok());

  std::map<int, size_t> sizes;
  for (int quality : {1, 100}) {
    SCOPED_TRACE(quality);
    // Both rounds write the same face.jpg, so its size is noted before the second round replaces
    // it.
    CompressedImage jpeg = compressBmp(bmp_path, quality);
    ASSERT_TRUE(jpeg.error.ok()) << jpeg.error.message;
    EXPECT_EQ(jpeg.jpeg_path, Path("face.jpg"));
    DecodedJpeg image;
    ASSERT_TRUE(DecodeJpeg(Read(jpeg.jpeg_path), &image));
    EXPECT_EQ(image.width, 102);
    EXPECT_EQ(image.height, 126);
    sizes[quality] = Read(jpeg.jpeg_path).size();
    if (quality == 100) {
      // The top-left corner is background, in its own colours and not upside down.
      const unsigned char* corner = &image.rgb[(2 * 102 + 2) * 3];
      // Column 2 of row 2 starts at byte (2 * 102 + 2) * 3 = 618. With red and blue exchanged
      // corner[0] would be near 60, far outside the tolerance of 4 that allows for JPEG loss.
      EXPECT_NEAR(corner[0], 200, 4);
      EXPECT_NEAR(corner[1], 30, 4);
      EXPECT_NEAR(corner[2], 60, 4);
      const unsigned char* bottom = &image.rgb[(124 * 102 + 51) * 3];
      EXPECT_GT(std::abs(bottom[0] - 200) + std::abs(bottom[1] - 30), 40)
          << "the shirt, not background, fills the bottom middle";
    }
  }
  EXPECT_LT(sizes[1], sizes[100]);
  EXPECT_EQ(Read(bmp_path), bmp_) << "the BMP itself is left as it was";
}

TEST_F(ImageEncodingTest, OutputNameReplacesOnlyALowerCaseBmpSuffix) {
  const std::pair<std::string, std::string> cases[] = {
      {"a.bmp", "a.jpg"}, {"b.BMP", "b.BMP.jpg"}, {"c.bmp.old", "c.bmp.old.jpg"}, {"d", "d.jpg"}};
  for (const auto& [input, output] : cases) {
    ASSERT_TRUE(env_->WriteFile(Path(input), bmp_, platform::FileAccess::kEveryone).ok());
    // The suffix test is case-sensitive and looks at the end only: "a.bmp" loses four characters
    // before ".jpg" is added, "b.BMP" loses none.
    CompressedImage jpeg = compressBmp(Path(input), 90);
    EXPECT_TRUE(jpeg.error.ok()) << input << ": " << jpeg.error.message;
    EXPECT_EQ(jpeg.jpeg_path, Path(output));
    EXPECT_TRUE(Exists(Path(output))) << output;
  }
}

TEST_F(ImageEncodingTest, FailuresWriteNoJpeg) {
  ASSERT_TRUE(
      env_->WriteFile(Path("text.bmp"), "not a picture at all", platform::FileAccess::kEveryone)
          .ok());
  // 200 bytes cannot hold 102 by 126 pixels, so decoding fails although the file starts like a
  // BMP.
  ASSERT_TRUE(
      env_->WriteFile(Path("cut.bmp"), bmp_.substr(0, 200), platform::FileAccess::kEveryone).ok());
  for (const char* name : {"text.bmp", "cut.bmp", "missing.bmp"}) {
    CompressedImage jpeg = compressBmp(Path(name), 100);
    EXPECT_FALSE(jpeg.error.ok()) << name;
    EXPECT_FALSE(jpeg.error.message.empty()) << name;
    // The output path is set before the BMP is read, so it can be looked up after a failure too.
    EXPECT_FALSE(Exists(jpeg.jpeg_path)) << name;
  }
  // An output that cannot be created fails the step.
  ASSERT_TRUE(env_->WriteFile(Path("blocked.bmp"), bmp_, platform::FileAccess::kEveryone).ok());
  // A folder that already has the JPEG's name makes the write fail, after reading, decoding and
  // compressing have succeeded.
  ASSERT_TRUE(env_->CreateFolders(Path("blocked.jpg")).ok());
  EXPECT_FALSE(compressBmp(Path("blocked.bmp"), 100).error.ok());
}

TEST_F(ImageEncodingTest, Img2Base64KeepsTheBmpAt101AndRemovesWhatItEncoded) {
  std::string bmp_path = Path("keep.bmp");
  ASSERT_TRUE(env_->WriteFile(bmp_path, bmp_, platform::FileAccess::kEveryone).ok());
  std::string decoded;
  ASSERT_TRUE(codec::Base64Decode(Img2Base64(bmp_path, kKeepBmpQuality), &decoded));
  EXPECT_EQ(decoded, bmp_);
  EXPECT_FALSE(Exists(bmp_path));

  // The call at 101 removed the BMP, so it is written again. At 75 the encoded file is keep.jpg,
  // and that one is removed instead.
  ASSERT_TRUE(env_->WriteFile(bmp_path, bmp_, platform::FileAccess::kEveryone).ok());
  ASSERT_TRUE(codec::Base64Decode(Img2Base64(bmp_path, 75), &decoded));
  DecodedJpeg image;
  ASSERT_TRUE(DecodeJpeg(decoded, &image));
  EXPECT_EQ(image.width, 102);
  EXPECT_FALSE(Exists(Path("keep.jpg")));
  EXPECT_TRUE(Exists(bmp_path)) << "the source BMP is the caller's to remove";
}

TEST_F(ImageEncodingTest, Img2Base64GivesEmptyTextWhenTheJpegStepFails) {
  std::string bad = Path("bad.bmp");
  ASSERT_TRUE(env_->WriteFile(bad, "no picture", platform::FileAccess::kEveryone).ok());
  // The capture has to exist before the call whose log line it collects.
  testing::LogCapture log;
  EXPECT_EQ(Img2Base64(bad, 100), "");
  std::vector<std::string> messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("compressBmp fail,err= ")) << messages[0];
  EXPECT_GT(messages[0].size(), std::string("compressBmp fail,err= ").size());

  // A file that is missing at 101 encodes to nothing.
  EXPECT_EQ(Img2Base64(Path("absent.bmp"), kKeepBmpQuality), "");
}

}  // namespace
}  // namespace pelquin::readerdll
