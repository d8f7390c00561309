#include "readerdll/working_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "service/app_paths.h"
#include "support/binding_test_support.h"

namespace pelquin::readerdll {
namespace {

TEST(WorkingFilesTest, OnlyPlainCardNumbersNameFiles) {
  for (const char* number : {"110101199001011234", "A1234567X", "99010219950707004X", "a.b"}) {
    EXPECT_EQ(PortraitFileBase(number), number);
  }
  const std::string unsafe[] = {"",     ".",     "..",        "../x",   "a/b",
                                "a\\b", "C:x",   "x..y",      "/abs",   std::string("12\0" "3", 4),
                                "12\n3", "12\t3", "12\x7f" "3"};
  for (const std::string& number : unsafe) {
    EXPECT_FALSE(IsPlainFileName(number)) << number;
    EXPECT_EQ(PortraitFileBase(number), "portrait") << number;
  }
}

TEST(WorkingFilesTest, RemoveIfExist) {
  testing::TempFolder folder;
  platform::Env* env = platform::Env::Default();
  std::string file = env->JoinPath(folder.path(), "a.bmp");
  ASSERT_TRUE(env->WriteFile(file, "x", platform::FileAccess::kEveryone).ok());

  testing::LogCapture log;
  removeIfExist(file);
  EXPECT_FALSE(env->PathExists(file, nullptr));
  // A file that is not there is no error and leaves no log line.
  removeIfExist(file);
  EXPECT_TRUE(log.Messages().empty());

  // A folder with content exists but cannot be removed as a file.
  std::string busy = env->JoinPath(folder.path(), "busy");
  ASSERT_TRUE(env->CreateFolders(busy).ok());
  std::string inner = env->JoinPath(busy, "inner");
  ASSERT_TRUE(env->WriteFile(inner, "x", platform::FileAccess::kEveryone).ok());
  removeIfExist(busy);
  std::vector<std::string> messages = log.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "file remove Error!");
  EXPECT_NE(messages[1].find(busy), std::string::npos) << messages[1];
  EXPECT_TRUE(env->IsFolder(busy));
  env->RemoveFile(inner);
}

TEST(WorkingFilesTest, LeftoversOfAReadAreToldFromTheServicesOtherFiles) {
  for (const char* name : {"110101199001011234.wlt", "11010119900101123X.bmp",
                           "ABC123456789012.jpg", "810000199001011234.wlt", "portrait.wlt",
                           "tmp.wlt", "tmp.bmp", "tmp.jpg", "tmp.anything"}) {
    EXPECT_TRUE(IsPortraitLeftover(name)) << name;
  }
  for (const char* name : {"config.ini", "server.key", "photo.jpg", "cam.jpg", "main.ico",
                           "libWltRS.so", "110101199001011234.ini", "12345.wlt",
                           "1101011990010112345.wlt", "ABCDEFGHIJKLMNOP.wlt", "110101-99001011234.bmp",
                           "portrait.ini", "tmp", "logs"}) {
    EXPECT_FALSE(IsPortraitLeftover(name)) << name;
  }
  EXPECT_EQ(MaskCardNumber("open /d/110101199001011234.wlt: denied", "110101199001011234"),
            "open /d/<证件号码>.wlt: denied");
  EXPECT_EQ(MaskCardNumber("open /tmp/tmp.wlt", ""), "open /tmp/tmp.wlt");
}

TEST(WorkingFilesTest, StartUpRemovesTheLeftoversInBothFolders) {
  testing::TempFolder appdata;
  platform::Env* env = platform::Env::Default();
  std::string saved;
  const bool had = env->GetVariable("APPDATA", &saved);
  env->SetVariable("APPDATA", appdata.path());
  const std::string data = service::getAppDataDirectory();
  const std::string exe = service::getCurrentDirectory();
  ASSERT_FALSE(exe.empty());
  // A name of this test process's own in the folder the test programs share.
  const std::string exe_leftover =
      "990102" + std::to_string(1000000000000LL + env->CurrentProcessId()).substr(1) + ".wlt";
  const std::string exe_tmp = "tmp." + std::to_string(env->CurrentProcessId()) + ".jpg";
  for (const std::string& name : {exe_leftover, exe_tmp}) {
    ASSERT_TRUE(env->WriteFile(env->JoinPath(exe, name), "x", platform::FileAccess::kEveryone).ok());
  }
  const std::vector<std::string> gone = {"110101199001011234.wlt", "110101199001011234.bmp",
                                         "portrait.jpg", "tmp.wlt", "tmp.bmp"};
  const std::vector<std::string> kept = {"config.ini", "photo.jpg", "server.key"};
  for (const auto* names : {&gone, &kept}) {
    for (const std::string& name : *names) {
      ASSERT_TRUE(env->WriteFile(env->JoinPath(data, name), "x", platform::FileAccess::kEveryone).ok());
    }
  }
  ASSERT_TRUE(env->CreateFolders(env->JoinPath(data, "tmp.d")).ok());

  RemovePortraitLeftovers();
  std::vector<std::string> left = env->ListFolder(data);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"config.ini", "photo.jpg", "server.key", "tmp.d"}));
  EXPECT_FALSE(env->PathExists(env->JoinPath(exe, exe_leftover), nullptr));
  EXPECT_FALSE(env->PathExists(env->JoinPath(exe, exe_tmp), nullptr));

  std::filesystem::remove_all(data);
  if (had) {
    env->SetVariable("APPDATA", saved);
  } else {
    env->UnsetVariable("APPDATA");
  }
}

}  // namespace
}  // namespace pelquin::readerdll
