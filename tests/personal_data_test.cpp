// What the service keeps of the people whose documents it reads: no file
// named by an ID number stays behind, in the data folder or beside the
// program, the data folder and what the service makes are its user's alone,
// no log line names a card number, and what the service removes at start is
// only what it made itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/card_service.h"
#include "support/install_copy.h"

namespace pelquin::testing {
namespace {

using std::filesystem::perms;

constexpr const char* kCardNumber = "990101199004120023";  // the resident fixture's
constexpr const char* kHolderName = "林晓岚";
// A user's own files that look like a read's, as ListFolder orders them.
const std::vector<std::string> kUsersProgramFiles = {"123456789012345.jpg", "portrait.jpg",
                                                     "tmp.ini", "tmp.txt"};
const std::vector<std::string> kUsersDataFiles = {"tmp.keep"};

perms ModeOf(const std::string& path) {
  return std::filesystem::status(path).permissions() & perms::all;
}

class PersonalDataTest : public ReaderServiceTest {
 protected:
  void SetUp() override {
    ReaderServiceTest::SetUp();
    // A program folder of its own that the service may write to, as a
    // per-user installation's is.
    ASSERT_NO_FATAL_FAILURE(program_.Make("", ""));
    svc_.UseInstallDir(program_.path());
  }

  // The files of a read (a card number's or the fixed names') in `folder`.
  std::vector<std::string> ReadFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : env_->ListFolder(folder)) {
      const bool named_by_card = name.find(kCardNumber) != std::string::npos;
      if (named_by_card || name.starts_with("tmp.") || name.starts_with("portrait.") ||
          name.starts_with("123456789012345")) {
        found.push_back(name);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  void ExpectNothingLeft(const std::string& when) {
    EXPECT_EQ(ReadFiles(svc_.DataFolder()), kUsersDataFiles) << when;
    EXPECT_EQ(env_->ListFolder(Data("work")), std::vector<std::string>{}) << when;
    EXPECT_EQ(ReadFiles(program_.path()), kUsersProgramFiles) << when;
  }
  std::string Data(const std::string& name) { return env_->JoinPath(svc_.DataFolder(), name); }

  InstallCopy program_;
};

TEST_F(PersonalDataTest, ReadsLeaveNoPortraitFileInEitherFolder) {
  // A portable copy in a folder its user writes to: files of the user's that
  // look like a read's stay, whatever their names. What an earlier run left
  // in its working folder goes, in a data folder open to all.
  for (const std::string& name : kUsersProgramFiles) {
    ASSERT_TRUE(env_->WriteFile(env_->JoinPath(program_.path(), name), "mine",
                                platform::FileAccess::kEveryone)
                    .ok());
  }
  ASSERT_TRUE(env_->WriteFile(Data("tmp.keep"), "mine", platform::FileAccess::kEveryone).ok());
  ASSERT_TRUE(env_->CreateFolders(Data("work")).ok());
  for (const char* name : {"110101199001011234.wlt", "110101199001011234.bmp", "tmp.wlt"}) {
    ASSERT_TRUE(env_->WriteFile(Data(std::string("work/") + name), "x",
                                platform::FileAccess::kEveryone)
                    .ok());
  }
  std::filesystem::permissions(svc_.DataFolder(), perms::owner_all | perms::group_read |
                                                      perms::group_exec | perms::others_read |
                                                      perms::others_exec);
  ASSERT_NO_FATAL_FAILURE(StartService());
  EXPECT_EQ(ModeOf(svc_.DataFolder()), perms::owner_all) << "tightened at start";
  EXPECT_EQ(ModeOf(Data("work")), perms::owner_all);
  ExpectNothingLeft("at start");
  for (const std::string& name : kUsersProgramFiles) {
    std::string text;
    EXPECT_TRUE(env_->ReadFile(env_->JoinPath(program_.path(), name), &text).ok() &&
                text == "mine")
        << name;
  }
  // Settings the service keeps for itself stay.
  EXPECT_TRUE(env_->PathExists(Data("config.ini"), nullptr));
  // One line says what went, and from where; no card number.
  ASSERT_TRUE(svc_.WaitForLog("启动时删除了上次运行留下的工作文件: " + Data("work") + " 中3个"))
      << svc_.StderrText();

  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  const struct {
    const char* what;
    const char* fail_times;  // the decoder fails this often (none: empty)
    const char* query;
    const char* retcode;
  } reads[] = {
      {"plain read", "", "", "0x90 0x1"},
      {"with card faces", "", "?cardImg=1", "0x90 0x1"},
      {"decoded in the program folder", "1", "", "0x90 0x1"},
      {"decoder failing in both folders", "2", "", "0x90 0x-1"},
      {"decoder failing with card faces", "3", "?cardImg=1", "0x90 0x-1"},
  };
  for (const auto& r : reads) {
    if (*r.fail_times) ASSERT_EQ(Sim({"fail", "GetBmp", "-1", "--times", r.fail_times}), 0);
    nlohmann::json answer = GetJson(std::string("/api/ReadMsg") + r.query);
    EXPECT_EQ(answer.value("retcode", "?"), r.retcode) << r.what;
    EXPECT_EQ(answer.value("cardno", "?"), kCardNumber) << r.what;
    if (std::string(r.retcode) == "0x90 0x1") {
      EXPECT_FALSE(answer.value("photobase64", "").empty()) << r.what << ": the caller gets it";
    }
    ExpectNothingLeft(r.what);
  }
  ASSERT_EQ(Sim({"fail", "clear"}), 0);

  // What the service made is its user's alone: the log and its folder, the
  // crash log and its folder beside the program.
  EXPECT_EQ(ModeOf(Data("logs")), perms::owner_all);
  EXPECT_EQ(ModeOf(Data("logs/pelquin.log")), perms::owner_read | perms::owner_write);
  const std::string crash_folder = env_->JoinPath(program_.path(), "logs");
  EXPECT_EQ(ModeOf(crash_folder), perms::owner_all);
  EXPECT_EQ(ModeOf(env_->JoinPath(crash_folder, "panic.log")),
            perms::owner_read | perms::owner_write);
  EXPECT_EQ(svc_.Stop(), 0);
}

TEST_F(PersonalDataTest, ASiteThatKeepsPortraitFilesFindsThemForItsUserAlone) {
  svc_.WriteConfig("enableUI: false\r\n\r\n[Privacy]\r\nkeepPortraitFiles: true\r\n");
  const std::string earlier = Data("work/110101199001011234.wlt");
  ASSERT_TRUE(env_->CreateFolders(Data("work")).ok());
  ASSERT_TRUE(env_->WriteFile(earlier, "x", platform::FileAccess::kEveryone).ok());
  ASSERT_NO_FATAL_FAILURE(StartService());
  EXPECT_TRUE(env_->PathExists(earlier, nullptr)) << "kept files are never swept";
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  EXPECT_EQ(GetJson("/api/ReadMsg?cardImg=1").value("retcode", "?"), "0x90 0x1");
  const std::string block = Data("work/" + std::string(kCardNumber) + ".wlt");
  std::string bytes;
  ASSERT_TRUE(env_->ReadFile(block, &bytes).ok());
  EXPECT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(ModeOf(block), perms::owner_read | perms::owner_write);
  EXPECT_EQ(ModeOf(Data("work/tmp.wlt")), perms::owner_read | perms::owner_write);
  EXPECT_EQ(svc_.Stop(), 0);
}

TEST_F(PersonalDataTest, APortraitThatFailsLogsNoCardNumberOrName) {
  // A folder where the block file is to go: it cannot be written.
  ASSERT_TRUE(
      env_->CreateFolders(Data("work/" + std::string(kCardNumber) + ".wlt") + "/in-the-way").ok());
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  nlohmann::json failed = GetJson("/api/ReadMsg");
  EXPECT_EQ(failed.value("retmsg", "?"), "操作成功||创建wlt文件错误") << failed.dump();
  EXPECT_EQ(failed.value("cardno", "?"), kCardNumber) << "the caller still gets the record";
  // And a decoder that fails in the program folder too, with a card face.
  std::filesystem::remove_all(Data("work/" + std::string(kCardNumber) + ".wlt"));
  ASSERT_EQ(Sim({"fail", "GetBmp", "-3"}), 0);
  EXPECT_EQ(GetJson("/api/ReadMsg?cardImg=1").value("retcode", "?"), "0x90 0x-3");
  EXPECT_EQ(svc_.Stop(), 0);

  const std::string log = svc_.StderrText();
  EXPECT_NE(log.find("<证件号码>.wlt" "Create err="), std::string::npos) << log;
  EXPECT_NE(log.find("GetBmp  返回结果为:0xfffffffd"), std::string::npos) << log;
  EXPECT_EQ(log.find(kCardNumber), std::string::npos) << log;
  EXPECT_EQ(log.find(kHolderName), std::string::npos) << log;
  EXPECT_EQ(svc_.PanicLogText().find(kCardNumber), std::string::npos);
}

}  // namespace
}  // namespace pelquin::testing
