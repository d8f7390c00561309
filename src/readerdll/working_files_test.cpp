#include "readerdll/working_files.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelquin::readerdll
