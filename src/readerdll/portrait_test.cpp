// Portrait decoding against the stand-in decoder library, with failures
// injected through the stand-in control tool.
#include "readerdll/portrait.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "codec/base64.h"
#include "support/binding_test_support.h"
#include "device/card_msg.h"
#include "readerdll/image_encoding.h"
#include "service/app_paths.h"
#include "service/settings.h"
#include "sim/core/portrait.h"

namespace pelquin::readerdll {
namespace {

using testing::RunSim;

// The BMP the stand-in decoder draws for a portrait block.
std::string DecodedBmpOf(const std::string& block) {
  auto face = sim::DecodePortraitBlock(block);
  EXPECT_TRUE(face.has_value());
  return face ? sim::EncodeBmp24(sim::DrawFace(*face)) : "";
}

// Width and height of a JPEG, or nothing when the bytes are not one.
std::optional<std::pair<int, int>> JpegSize(const std::string& jpeg) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  int rc = tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                               jpeg.size(), &width, &height, &subsampling, &colourspace);
  tjDestroy(handle);
  if (rc != 0) return std::nullopt;
  return std::make_pair(width, height);
}

class PortraitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freeLibs();
    had_appdata_ = env_->GetVariable("APPDATA", &old_appdata_);
    env_->SetVariable("APPDATA", appdata_.path());
    env_->SetVariable("PELQUIN_SIM_DIR", sim_.path());
    library_env_.LeaveErrorAfterCalls(0, "");
    ASSERT_EQ(LoadWltRS(&library_env_), 0) << "build the stand-in libraries first";

    block_ = sim::SamplePortraitBlock();
    ASSERT_EQ(block_.size(), hold_.state().RWltBuf.size());
    std::copy(block_.begin(), block_.end(), hold_.state().RWltBuf.begin());
    // One name per test process: the executable's folder is shared by the
    // test processes that may run side by side. Eighteen digits, as an
    // identity card's number.
    char number[32];
    std::snprintf(number, sizeof number, "990102%012lld",
                  static_cast<long long>(env_->CurrentProcessId()));
    card_no_ = number;
    hold_.state().RCardMsg.CardNo = card_no_;
    exe_folder_ = service::getCurrentDirectory();
    ASSERT_FALSE(exe_folder_.empty());
  }

  void TearDown() override {
    freeLibs();
    service::settings().keepPortraitFiles = false;
    for (const std::string& name : {card_no_, std::string("portrait")}) {
      for (const char* suffix : {".wlt", ".bmp", ".jpg"}) {
        env_->RemoveFile(env_->JoinPath(exe_folder_, name + suffix));
      }
    }
    std::string data = WorkingFolder();
    for (const std::string& name : env_->ListFolder(data)) {
      env_->RemoveFile(env_->JoinPath(data, name));
    }
    if (had_appdata_) {
      env_->SetVariable("APPDATA", old_appdata_);
    } else {
      env_->UnsetVariable("APPDATA");
    }
    env_->UnsetVariable("PELQUIN_SIM_DIR");
  }

  // Where the service keeps its working files.
  std::string WorkingFolder() { return env_->JoinPath(appdata_.path(), "Morvenca/work"); }
  std::string WorkingPath(const std::string& name) { return env_->JoinPath(WorkingFolder(), name); }
  std::string ExePath(const std::string& name) { return env_->JoinPath(exe_folder_, name); }
  bool Exists(const std::string& path) { return env_->PathExists(path, nullptr); }
  std::string Read(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(env_->ReadFile(path, &bytes).ok()) << path;
    return bytes;
  }
  // What is left in either folder of this card's portrait or of the card
  // faces' working files.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (const std::string& name : env_->ListFolder(WorkingFolder())) left.push_back("data/" + name);
    for (const std::string& name : {card_no_ + ".wlt", card_no_ + ".bmp", card_no_ + ".jpg",
                                    std::string("portrait.wlt"), std::string("tmp.wlt")}) {
      if (Exists(ExePath(name))) left.push_back("exe/" + name);
    }
    return left;
  }
  std::string Photo() {
    std::string bytes;
    EXPECT_TRUE(codec::Base64Decode(hold_.state().RCardMsg.PhotoBase64, &bytes));
    return bytes;
  }
  int DecoderCalls() {
    std::string log = RunSim({"log"});
    int calls = 0;
    for (size_t at = log.find("GetBmp"); at != std::string::npos; at = log.find("GetBmp", at + 1)) {
      ++calls;
    }
    return calls;
  }

  platform::Env* env_ = platform::Env::Default();
  testing::TempFolder appdata_;
  testing::TempFolder sim_;
  testing::FolderLibraryEnv library_env_{pelquin::testing::InstallDir()};
  device::Devices devices_{&library_env_};
  device::ReaderHold hold_ = devices_.Hold();
  bool had_appdata_ = false;
  std::string old_appdata_;
  std::string block_;
  std::string card_no_;
  std::string exe_folder_;
};

TEST_F(PortraitTest, DecodesIntoTheRecordAtEachQuality) {
  std::map<int, size_t> jpeg_sizes;
  for (int quality : {1, 100}) {
    SCOPED_TRACE(quality);
    hold_.state().RCardMsg.PhotoBase64 = "stale";
    ASSERT_EQ(GetPhoto(hold_, quality), 1);
    std::string jpeg = Photo();
    EXPECT_EQ(JpegSize(jpeg), std::make_pair(102, 126));
    jpeg_sizes[quality] = jpeg.size();
  }
  EXPECT_LT(jpeg_sizes[1], jpeg_sizes[100]);

  ASSERT_EQ(GetPhoto(hold_, 101), 1);
  EXPECT_EQ(Photo(), DecodedBmpOf(block_)) << "101 hands over the decoded BMP byte for byte";

  // Nothing named by the card number stays, in either folder.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(DecoderCalls(), 3) << "no fallback after a good decode";
}

TEST_F(PortraitTest, ASiteThatKeepsPortraitFilesGetsTheBlockFileForTheOwnerOnly) {
  service::settings().keepPortraitFiles = true;
  ASSERT_EQ(GetPhoto(hold_, 100), 1);
  EXPECT_EQ(JpegSize(Photo()), std::make_pair(102, 126));
  // The block file stays with all 1024 bytes; the images are gone.
  EXPECT_EQ(Read(WorkingPath(card_no_ + ".wlt")), block_);
  EXPECT_EQ(env_->ListFolder(WorkingFolder()), std::vector<std::string>{card_no_ + ".wlt"});
  EXPECT_EQ(std::filesystem::status(WorkingPath(card_no_ + ".wlt")).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A shorter reader portrait is written whole all the same, in both
  // folders, and the card faces' block stays too.
  RunSim({"fail", "GetBmp", "-1", "--times", "3"});
  std::fill(hold_.state().RWltBuf.begin() + 100, hold_.state().RWltBuf.end(), 0);
  ASSERT_EQ(GetPhoto(hold_, 101), -1);
  std::string shorter(reinterpret_cast<const char*>(hold_.state().RWltBuf.data()),
                      hold_.state().RWltBuf.size());
  EXPECT_EQ(Read(WorkingPath(card_no_ + ".wlt")), shorter);
  EXPECT_EQ(Read(ExePath(card_no_ + ".wlt")), shorter);
  ASSERT_EQ(GetPhoto1(hold_, CardFacePortraitPath()), -1);
  EXPECT_EQ(Read(WorkingPath("tmp.wlt")), shorter);
}

TEST_F(PortraitTest, DecoderGetsTheBlockPathInGbkAndKindTwo) {
  // A data folder whose name needs GBK: the stand-in reads the path back as GBK.
  std::string chinese = env_->JoinPath(appdata_.path(), "用户");
  env_->SetVariable("APPDATA", chinese);
  ASSERT_EQ(GetPhoto(hold_, 100), 1);
  EXPECT_FALSE(hold_.state().RCardMsg.PhotoBase64.empty());
  // The stand-in decoded the block it found at that path, which is gone
  // once the decode is done.
  std::string block_path = env_->JoinPath(env_->JoinPath(chinese, "Morvenca/work"), card_no_ + ".wlt");
  EXPECT_FALSE(Exists(block_path));
  EXPECT_FALSE(Exists(ExePath(card_no_ + ".wlt"))) << "decoded at the first try";
  std::string log = RunSim({"log"});
  EXPECT_NE(log.find("interface=2"), std::string::npos) << log;
}

TEST_F(PortraitTest, FallsBackToTheExecutableFolder) {
  RunSim({"fail", "GetBmp", "-1", "--times", "1"});
  testing::LogCapture log;
  ASSERT_EQ(GetPhoto(hold_, 100), 1);
  EXPECT_EQ(JpegSize(Photo()), std::make_pair(102, 126));
  EXPECT_TRUE(log.Contains("GetBmp  返回结果为:0xffffffff 错误为:"))
      << ::testing::PrintToString(log.Messages());

  // The executable's folder is writable here: neither folder keeps a file.
  EXPECT_EQ(DecoderCalls(), 2);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(PortraitTest, DecoderFailuresInBothFoldersGiveTheSecondResult) {
  library_env_.LeaveErrorAfterCalls(5, "Input/output error");
  const std::pair<int32_t, const char*> cases[] = {
      {0, "调用sdtapi.dll错误"}, {-1, "相片解码错误"},   {-2, "wlt文件后缀错误"},
      {-3, "wlt文件打开错误"},   {-4, "wlt文件格式错误"}, {-6, "设备连接错误"},
      {-5, "无法解析的错误"},    {7, "无法解析的错误"},
  };
  for (const auto& [code, message] : cases) {
    SCOPED_TRACE(code);
    RunSim({"fail", "GetBmp", std::to_string(code)});
    hold_.state().RCardMsg.PhotoBase64 = "stale";
    testing::LogCapture log;
    EXPECT_EQ(GetPhoto(hold_, 100), code);
    EXPECT_EQ(PortraitMessage(code), message);
    EXPECT_EQ(hold_.state().RCardMsg.PhotoBase64, "");
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<uint32_t>(code));
    std::string line = std::string("GetBmp  返回结果为:0x") + hex + " 错误为:Input/output error";
    std::vector<std::string> messages = log.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 2);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(PortraitTest, SecondFolderResultWinsEvenWhenItDiffers) {
  // A block that is no portrait fails in the executable's folder with -4,
  // after an injected -6 in the data folder.
  hold_.state().RWltBuf.fill(0);
  RunSim({"fail", "GetBmp", "-6", "--times", "1"});
  EXPECT_EQ(GetPhoto(hold_, 100), -4);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(PortraitTest, APictureThatCannotBeEncodedIsNoSuccess) {
  // A folder in the JPEG's place: decoded, but no image text can be made.
  ASSERT_TRUE(env_->CreateFolders(WorkingPath(card_no_ + ".jpg")).ok());
  hold_.state().RCardMsg.PhotoBase64 = "stale";
  EXPECT_EQ(GetPhoto(hold_, 100), kPortraitNotEncoded);
  EXPECT_EQ(PortraitMessage(kPortraitNotEncoded), "相片编码错误");
  EXPECT_EQ(hold_.state().RCardMsg.PhotoBase64, "");
  EXPECT_EQ(DecoderCalls(), 1) << "a decoded portrait is not decoded again elsewhere";
  std::filesystem::remove_all(WorkingPath(card_no_ + ".jpg"));

  // The BMP itself kept at 101, but gone before it could be read.
  RunSim({"fail", "GetBmp", "1"});
  EXPECT_EQ(GetPhoto(hold_, kKeepBmpQuality), kPortraitNotEncoded);
  EXPECT_EQ(hold_.state().RCardMsg.PhotoBase64, "");
}

TEST_F(PortraitTest, MissingDecoderWritesNothing) {
  freeLibs();
  hold_.state().RCardMsg.PhotoBase64 = "kept";
  EXPECT_EQ(GetPhoto(hold_, 100), 11001);
  EXPECT_EQ(GetPhoto1(hold_, CardFacePortraitPath()), 11001);
  EXPECT_EQ(PortraitMessage(11001), "加载 GetBmp 函数失败");
  EXPECT_EQ(hold_.state().RCardMsg.PhotoBase64, "kept");
  EXPECT_FALSE(Exists(WorkingPath(card_no_ + ".wlt")));
  EXPECT_FALSE(Exists(WorkingPath("tmp.wlt")));
  EXPECT_FALSE(Exists(ExePath(card_no_ + ".wlt")));
}

TEST_F(PortraitTest, UnwritableBlockFileEndsWithoutFallback) {
  // APPDATA names a file, so no data folder can be made inside it.
  std::string not_a_folder = env_->JoinPath(appdata_.path(), "plain-file");
  ASSERT_TRUE(env_->WriteFile(not_a_folder, "x", platform::FileAccess::kEveryone).ok());
  env_->SetVariable("APPDATA", not_a_folder);
  testing::LogCapture log;
  EXPECT_EQ(GetPhoto(hold_, 100), 13000);
  EXPECT_EQ(PortraitMessage(13000), "创建wlt文件错误");
  EXPECT_EQ(DecoderCalls(), 0);
  EXPECT_FALSE(Exists(ExePath(card_no_ + ".wlt")));
  // The line names the file without the card number it carries.
  std::string expected_start =
      env_->JoinPath(env_->JoinPath(not_a_folder, "Morvenca/work"), "<证件号码>.wlt") +
      "Create err=";
  std::vector<std::string> messages = log.Messages();
  bool logged = std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.starts_with(expected_start); });
  EXPECT_TRUE(logged) << ::testing::PrintToString(messages);
  for (const std::string& m : messages) EXPECT_EQ(m.find(card_no_), std::string::npos) << m;
}

TEST_F(PortraitTest, AFileThatCannotBeRemovedIsLoggedWithoutTheCardNumber) {
  // A folder in the decoded file's place: it exists but is no file to remove.
  ASSERT_TRUE(env_->CreateFolders(WorkingPath(card_no_ + ".bmp") + "/inner").ok());
  RunSim({"fail", "GetBmp", "-1"});
  testing::LogCapture log;
  EXPECT_EQ(GetPhoto(hold_, 100), -1);
  std::vector<std::string> messages = log.Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "file remove Error!"), 2)
      << ::testing::PrintToString(messages);
  bool masked = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.find("<证件号码>.bmp") != std::string::npos;
  });
  EXPECT_TRUE(masked) << ::testing::PrintToString(messages);
  for (const std::string& m : messages) EXPECT_EQ(m.find(card_no_), std::string::npos) << m;
  std::filesystem::remove_all(WorkingPath(card_no_ + ".bmp"));
}

TEST_F(PortraitTest, UnsafeCardNumbersDecodeUnderTheFixedName) {
  for (const std::string& number :
       {std::string("../../escape"), std::string("a/b"), std::string("..\\up"), std::string(""),
        std::string("12\n34"), std::string("..")}) {
    SCOPED_TRACE(number);
    hold_.state().RCardMsg.clear();
    hold_.state().RCardMsg.CardNo = number;
    ASSERT_EQ(GetPhoto(hold_, 100), 1);
    EXPECT_FALSE(hold_.state().RCardMsg.PhotoBase64.empty());
    EXPECT_EQ(env_->ListFolder(WorkingFolder()), std::vector<std::string>{});
    EXPECT_EQ(env_->ListFolder(appdata_.path()), std::vector<std::string>{"Morvenca"});
  }
  // Kept, the files show the fixed name, in the fallback folder too.
  service::settings().keepPortraitFiles = true;
  ASSERT_EQ(GetPhoto(hold_, 100), 1);
  EXPECT_EQ(env_->ListFolder(WorkingFolder()), std::vector<std::string>{"portrait.wlt"});
  RunSim({"fail", "GetBmp", "-1", "--times", "1"});
  ASSERT_EQ(GetPhoto(hold_, 100), 1);
  EXPECT_EQ(Read(ExePath("portrait.wlt")), block_);
}

TEST_F(PortraitTest, CardFacePortraitStaysForItsCaller) {
  std::string bmp_path = CardFacePortraitPath();
  EXPECT_EQ(bmp_path, WorkingPath("tmp.bmp"));
  ASSERT_EQ(GetPhoto1(hold_, bmp_path), 1);
  EXPECT_EQ(Read(bmp_path), DecodedBmpOf(block_));
  EXPECT_FALSE(Exists(WorkingPath("tmp.wlt"))) << "the block goes once decoded";
  EXPECT_TRUE(hold_.state().RCardMsg.PhotoBase64.empty()) << "the record is not touched";

  // A failed decode leaves no stale picture from an earlier card behind.
  RunSim({"fail", "GetBmp", "-4"});
  testing::LogCapture log;
  EXPECT_EQ(GetPhoto1(hold_, bmp_path), -4);
  EXPECT_FALSE(Exists(bmp_path));
  EXPECT_FALSE(Exists(WorkingPath("tmp.wlt")));
  EXPECT_TRUE(log.Contains("GetBmp  返回结果为:0xfffffffc 错误为:"));
  EXPECT_EQ(DecoderCalls(), 2) << "no fallback for the card faces";
}

TEST(PortraitMessageTest, NoPhotoRequested) {
  EXPECT_EQ(PortraitMessage(kPortraitNotRequested), "照片未解码");
  EXPECT_EQ(PortraitMessage(1), "相片解码解码正确");
  EXPECT_EQ(PortraitMessage(12000), "转码初始化错误");
}

}  // namespace
}  // namespace pelquin::readerdll
