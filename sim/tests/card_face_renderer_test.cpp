// The stand-in card-face renderer: GBK texts in, a card-sized JPEG with the
// portrait out, every call recorded with its texts.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/core/bmp.h"
#include "sim/tests/standin_test_support.h"

namespace pelquin::sim::testing {
namespace {

// The tests call the renderer's exports by name through Fn and check what each call leaves behind:
// the JPEG at the output path, which DecodeJpeg turns into pixels, and the line that the log
// command prints. The fixture converts texts to GBK, builds paths in the test folder and makes a
// flat-coloured portrait. One test looks at the process's memory map instead, so its result
// depends on what ran before it in the same process.
constexpr const char* kImage = "QorImage.dll";

using FrontFn = int(const char*, const char*, const char*, const char*, const char*, const char*,
                    const char*, const char*);
using BackFn = int(const char*, const char*, const char*);
using ForeignerFrontFn = int(const char*, const char*, const char*, const char*, const char*,
                             const char*, const char*, const char*, const char*, const char*);
using ForeignerBackFn = int(const char*);
using PermitFrontFn = int(const char*, const char*, const char*, const char*, const char*,
                          const char*, const char*);
using PermitBackFn = int(const char*, const char*, const char*, const char*, const char*);

// Pixels are packed without row padding, three bytes each, top row first. At does no range check,
// so x and y must lie inside the picture. In an 856-wide image, At(700, 210) starts at byte (210 *
// 856 + 700) * 3 = 541380.
struct Decoded {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Rgb At(int x, int y) const {
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// Decodes with the system's JPEG decoder, independent of how it was written.
bool DecodeJpeg(const std::string& file, Decoded* out) {
  tjhandle decoder = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  // The header has to be read first, because the buffer is sized from its width and height: 856 x
  // 540 needs 1386720 bytes.
  bool ok = tjDecompressHeader3(decoder, bytes, file.size(), &out->width, &out->height,
                                &subsampling, &colourspace) == 0;
  if (ok) {
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    // A pitch of 0 means rows follow each other without padding, which Decoded::At relies on.
    ok = tjDecompress2(decoder, bytes, file.size(), out->rgb.data(), out->width, 0, out->height,
                       TJPF_RGB, 0) == 0;
  }
  // Reached on success and on failure alike, so the decoder handle is released either way.
  tjDestroy(decoder);
  return ok;
}

// JPEG is lossy, so a flat colour comes back slightly changed. Each channel is compared on its
// own: for {20, 200, 40} the default tolerance accepts red 8 to 32, green 188 to 212 and blue 28
// to 52.
bool Near(Rgb a, Rgb b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

class CardFaceRendererTest : public StandinTest {
 protected:
  std::string Gbk(const std::string& utf8) {
    return env_->ConvertText(utf8, platform::TextEncoding::kUtf8, platform::TextEncoding::kGbk);
  }
  std::string Out(const std::string& name) { return env_->JoinPath(folder_, name); }
  std::string Read(const std::string& path) {
    std::string contents;
    env_->ReadFile(path, &contents);
    return contents;
  }
  // The one recorded call of `function`.
  std::string LogLineOf(const std::string& function) {
    std::string log = Sim({"log"}).output;
    // The space after the name keeps it from matching a longer name that begins the same way. The
    // search stops at the first hit, so a test must ask before it calls the same function again.
    size_t at = log.find(function + " ");
    if (at == std::string::npos) return "";
    // If the last line has no newline, find gives npos and substr simply takes the rest of the
    // log.
    return log.substr(at, log.find('\n', at) - at);
  }
  // A portrait of one flat colour, as a decoder would leave it.
  std::string Portrait(Rgb colour) {
    return WriteTempFile("tmp.bmp", EncodeBmp24(Picture(102, 126, colour)));
  }
};

TEST_F(CardFaceRendererTest, EverySideIsACardSizedJpegAndItsTextsAreRecordedDecoded) {
  std::string photo = Portrait(Rgb{200, 160, 120});
  // The converted texts live in named strings because the lambdas below capture them by reference
  // and pass their c_str() pointers when the loop runs.
  std::string name = Gbk("林晓岚"), female = Gbk("女"), nation = Gbk("汉");
  std::string address = Gbk("虚构省示例市青石区梧桐路88号"), police = Gbk("示例市公安局");
  std::string validity = Gbk("2020.01.01-长期");
  // The loop picks the output path and hands it to `call`, so exports with different parameter
  // lists run through the same checks.
  struct Case {
    std::string function;
    std::function<int(const std::string& out)> call;
    std::string recorded;  // part of the recorded line, in UTF-8
  };
  std::vector<Case> cases = {
      {"Qor_GetIDFrontImage",
       [&](const std::string& out) {
         return Fn<FrontFn>(kImage, "Qor_GetIDFrontImage")(
             name.c_str(), female.c_str(), nation.c_str(), "19900412", address.c_str(),
             "990101199004120023", photo.c_str(), out.c_str());
       },
       "name=\"林晓岚\" sex=\"女\" nation=\"汉\" born=\"19900412\" "
       "address=\"虚构省示例市青石区梧桐路88号\" cardno=\"990101199004120023\" photo=" + photo},
      {"Qor_GetIDBackImage",
       [&](const std::string& out) {
         return Fn<BackFn>(kImage, "Qor_GetIDBackImage")(police.c_str(), validity.c_str(),
                                                         out.c_str());
       },
       "police=\"示例市公安局\" validity=\"2020.01.01-长期\""},
      {"Qor_GetIDHMTFrontImage",
       [&](const std::string& out) {
         return Fn<PermitFrontFn>(kImage, "Qor_GetIDHMTFrontImage")(
             name.c_str(), female.c_str(), "19850720", address.c_str(), "810000198507200011",
             photo.c_str(), out.c_str());
       },
       "name=\"林晓岚\" sex=\"女\" born=\"19850720\""},
      {"Qor_GetIDHMBackImage",
       [&](const std::string& out) {
         return Fn<PermitBackFn>(kImage, "Qor_GetIDHMBackImage")(
             police.c_str(), "2021.03.01-2026.03.01 01", "01", "H99000001", out.c_str());
       },
       "validity=\"2021.03.01-2026.03.01 01\" issues=\"01\" passid=\"H99000001\""},
      {"Qor_GetIDTWBackImage",
       [&](const std::string& out) {
         return Fn<PermitBackFn>(kImage, "Qor_GetIDTWBackImage")(
             police.c_str(), "2021.03.01-2026.03.01 02", "02", "T99000001", out.c_str());
       },
       "issues=\"02\" passid=\"T99000001\""},
      {"Qor_GetForeignerIDFrontImage",
       [&](const std::string& out) {
         // These two strings are local to the lambda but outlive the call, which is all their
         // pointers need.
         std::string sex = Gbk("女/F"), country = Gbk("美国/USA");
         return Fn<ForeignerFrontFn>(kImage, "Qor_GetForeignerIDFrontImage")(
             "SAMPLE, ALEXANDRA", name.c_str(), sex.c_str(), "1980.01.01", country.c_str(),
             validity.c_str(), "9900", "USA990000000017", photo.c_str(), out.c_str());
       },
       "engname=\"SAMPLE, ALEXANDRA\" name=\"林晓岚\" sex=\"女/F\" born=\"1980.01.01\" "
       "nation=\"美国/USA\" validity=\"2020.01.01-长期\" police=\"9900\""},
      {"Qor_GetForeignerIDBackImage",
       [&](const std::string& out) {
         // This side takes no text, so only the start of the output field is expected here; the
         // loop checks the path itself.
         return Fn<ForeignerBackFn>(kImage, "Qor_GetForeignerIDBackImage")(out.c_str());
       },
       "out="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    std::string out = Out(c.function + ".jpg");
    // A failing side ends the whole test, since there would be no image to decode; SCOPED_TRACE
    // names the side.
    ASSERT_EQ(c.call(out), 0);
    Decoded image;
    ASSERT_TRUE(DecodeJpeg(Read(out), &image));
    EXPECT_EQ(image.width, 856);
    EXPECT_EQ(image.height, 540);
    std::string line = LogLineOf(c.function);
    // The expected part is UTF-8 while the call got GBK, so a match shows that the texts were
    // converted back before they were recorded.
    EXPECT_NE(line.find(c.recorded), std::string::npos) << line;
    EXPECT_NE(line.find("out=" + out + " -> 0x0"), std::string::npos) << line;
  }
}

TEST_F(CardFaceRendererTest, FrontShowsThePortraitOrAnEmptyFrame) {
  const Rgb green{20, 200, 40};
  std::string photo = Portrait(green);
  auto draw = [&](const std::string& portrait_path, const std::string& out) {
    // The one-letter texts are ASCII, which has the same bytes in GBK, so they need no conversion.
    return Fn<FrontFn>(kImage, "Qor_GetIDFrontImage")("A", "B", "C", "19900412", "D", "E",
                                                      portrait_path.c_str(), out.c_str());
  };
  // The middle of the photo frame on the right half of the card.
  Decoded with, without;
  ASSERT_EQ(draw(photo, Out("with.jpg")), 0);
  ASSERT_TRUE(DecodeJpeg(Read(Out("with.jpg")), &with));
  // The portrait has one colour throughout, so the check holds however the renderer scales or
  // places it, as long as the point lies inside the frame.
  EXPECT_TRUE(Near(with.At(700, 210), green));
  // No portrait was decoded: the card is still drawn.
  ASSERT_EQ(draw(Out("missing.bmp"), Out("without.jpg")), 0);
  ASSERT_TRUE(DecodeJpeg(Read(Out("without.jpg")), &without));
  // Same point and same texts as above, so the missing portrait alone accounts for the difference.
  EXPECT_FALSE(Near(without.At(700, 210), green));
  EXPECT_EQ(without.width, 856);
}

TEST_F(CardFaceRendererTest, FailuresWriteNoImage) {
  auto back = [&](const std::string& out) {
    return Fn<BackFn>(kImage, "Qor_GetIDBackImage")("P", "V", out.c_str());
  };
  // The injection covers one call, so the second call below gets its own result, -1, and the third
  // succeeds.
  MustSim({"fail", "Qor_GetIDBackImage", "7", "--times", "1"});
  EXPECT_EQ(back(Out("failed.jpg")), 7);
  EXPECT_FALSE(env_->PathExists(Out("failed.jpg"), nullptr));
  // Asked for here, while the log holds a single call of this function; LogLineOf would keep
  // returning this first line later on.
  EXPECT_NE(LogLineOf("Qor_GetIDBackImage").find("(injected) -> 0x7"), std::string::npos);

  EXPECT_EQ(back(Out("no-such-folder/x.jpg")), -1) << "an output path that cannot be written";
  EXPECT_EQ(back(Out("after.jpg")), 0) << "the injected failure was used up";
}

// On Linux the renderer loads FreeType (and the PNG, zlib and Brotli it
// brings) at its first face: a service start, which loads the renderer,
// does not pay for them. Windows links FreeType into the renderer.
TEST_F(CardFaceRendererTest, FreeTypeLoadsWithTheFirstFaceNotWithTheLibrary) {
  // A library that is loaded appears in the process's memory map under its file name. If the map
  // cannot be read, the answer is false.
  auto mapped = [&] {
    std::string maps;
    return env_->ReadFile("/proc/self/maps", &maps).ok() &&
           maps.find("/libfreetype.so") != std::string::npos;
  };
  // A library name that comes back unchanged marks Windows; Linux has its own form of file name.
  if (env_->LibraryFileName(kImage) == kImage) GTEST_SKIP() << "Windows links FreeType in";
  // A library loaded by an earlier test may still be mapped, so the state before the first face
  // can no longer be observed and the test is skipped, not failed.
  if (mapped()) GTEST_SKIP() << "an earlier test in this process loaded FreeType";

  // Fetching the function loads the renderer but draws nothing, which is the moment the next check
  // needs.
  auto back = Fn<BackFn>(kImage, "Qor_GetIDBackImage");
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(mapped()) << "loading the renderer loaded FreeType";
  ASSERT_EQ(back("P", "V", Out("back.jpg").c_str()), 0);
  EXPECT_TRUE(mapped());
  Decoded face;
  ASSERT_TRUE(DecodeJpeg(Read(Out("back.jpg")), &face));
  EXPECT_EQ(face.width, 856);
}

}  // namespace
}  // namespace pelquin::sim::testing
