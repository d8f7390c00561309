#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::OnWindows;
using pelquin::testing::ScratchFolder;
using std::filesystem::perms;

perms PermissionsOf(const std::string& path) { return std::filesystem::status(path).permissions(); }

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnWindows()) GTEST_SKIP() << "Windows files carry access lists, not permission bits";
  }
  Env* env_ = Env::Default();
  ScratchFolder folder_;
};

TEST_F(WriteFileTest, AccessBecomesThePermissions) {
  struct Case {
    FileAccess access;
    perms required, forbidden;
  } cases[] = {
      {FileAccess::kOwnerOnly, perms::owner_read | perms::owner_write,
       perms::group_all | perms::others_all | perms::owner_exec},
      {FileAccess::kEveryone, perms::owner_read | perms::owner_write,
       perms::owner_exec | perms::group_exec | perms::others_exec},
      {FileAccess::kExecutable, perms::owner_all, perms::none},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = folder_.File("file" + std::to_string(n++));
    ASSERT_TRUE(env_->WriteFile(path, "x", c.access).ok());
    perms got = PermissionsOf(path);
    EXPECT_EQ(got & c.required, c.required) << path;
    EXPECT_EQ(got & c.forbidden, perms::none) << path;
  }
}

TEST_F(WriteFileTest, KeyOverAnOlderFileIsForTheOwnerOnly) {
  const std::string path = folder_.File("server.key");
  ASSERT_TRUE(env_->WriteFile(path, "an older, longer file", FileAccess::kEveryone).ok());
  std::filesystem::permissions(
      path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  ASSERT_TRUE(env_->WriteFile(path, "key", FileAccess::kOwnerOnly).ok());
  EXPECT_EQ(PermissionsOf(path) & (perms::group_all | perms::others_all), perms::none);
  std::string contents;
  ASSERT_TRUE(env_->ReadFile(path, &contents).ok());
  EXPECT_EQ(contents, "key");
}

}  // namespace
}  // namespace pelquin::platform
