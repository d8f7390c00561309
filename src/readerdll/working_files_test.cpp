#include "readerdll/working_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>

#include "service/app_paths.h"
#include "service/logger.h"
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

TEST(WorkingFilesTest, MaskCardNumber) {
  EXPECT_EQ(MaskCardNumber("open /d/110101199001011234.wlt: denied", "110101199001011234"),
            "open /d/<证件号码>.wlt: denied");
  EXPECT_EQ(MaskCardNumber("open /tmp/tmp.wlt", ""), "open /tmp/tmp.wlt");
}

// Start-up removes what the working folder holds and, beside the program,
// exactly the files an unfinished read recorded: never a user's file that
// merely looks like one of the service's.
TEST(WorkingFilesTest, StartUpRemovesOnlyWhatTheServiceMade) {
  testing::TempFolder appdata;
  platform::Env* env = platform::Env::Default();
  std::string saved;
  const bool had = env->GetVariable("APPDATA", &saved);
  env->SetVariable("APPDATA", appdata.path());
  const std::string data = service::getAppDataDirectory();
  const std::string exe = service::getCurrentDirectory();
  ASSERT_FALSE(exe.empty());
  auto write = [&](const std::string& path) {
    ASSERT_TRUE(env->WriteFile(path, "x", platform::FileAccess::kEveryone).ok()) << path;
  };
  // Names of this test process's own in the folder the test programs share.
  const std::string pid = std::to_string(env->CurrentProcessId());
  const std::string recorded = env->JoinPath(exe, "99010219900101" + pid.substr(0, 4) + ".wlt");
  const std::string users_own = env->JoinPath(exe, "tmp." + pid + ".txt");
  const std::string record_elsewhere = env->JoinPath(data, "tmp.keep");
  write(recorded);
  write(users_own);
  write(record_elsewhere);
  write(service::workingFile("110101199001011234.wlt"));
  write(service::workingFile("tmp.bmp"));
  ASSERT_TRUE(env->CreateFolders(service::workingFile("kept.d")).ok());
  {
    // A read that ends with the process: the record stays behind. A record
    // naming files outside the program's folder, or a folder, steers nothing.
    alignas(FilesBesideProgram) unsigned char crashed[sizeof(FilesBesideProgram)];
    // Never destroyed, as in a crash.
    new (crashed) FilesBesideProgram({recorded, record_elsewhere, exe + "/../x.wlt", exe});
  }

  testing::LogCapture log;
  RemoveWorkingFiles();
  service::FlushLog();
  EXPECT_FALSE(env->PathExists(recorded, nullptr));
  EXPECT_TRUE(env->PathExists(users_own, nullptr));
  EXPECT_TRUE(env->PathExists(record_elsewhere, nullptr));
  EXPECT_TRUE(env->IsFolder(exe));
  EXPECT_EQ(env->ListFolder(service::workingFolder()), std::vector<std::string>{"kept.d"});
  std::vector<std::string> lines = log.Messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(service::workingFolder() + " 中2个"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(exe + " 中1个"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("990102"), std::string::npos) << lines[0];

  // A read that finished forgets its record; a second start finds nothing
  // to remove and says nothing.
  { FilesBesideProgram finished({recorded}); }
  write(recorded);
  RemoveWorkingFiles();
  service::FlushLog();
  EXPECT_TRUE(env->PathExists(recorded, nullptr));
  EXPECT_EQ(log.Messages().size(), 1u);

  env->RemoveFile(recorded);
  env->RemoveFile(users_own);
  std::filesystem::remove_all(data);
  if (had) {
    env->SetVariable("APPDATA", saved);
  } else {
    env->UnsetVariable("APPDATA");
  }
}

}  // namespace
}  // namespace pelquin::readerdll
