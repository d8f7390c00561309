/*
 * Checks how Env joins paths, picks the data folder from environment variables and creates nested
 * folders, against the real system Env and not a fake. The data folder tests change the process's
 * environment through ScopedVariable, and the folder test briefly changes its working directory,
 * so these tests must not share a process with threads that depend on either.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::OnWindows;
using pelquin::testing::ScopedVariable;
using pelquin::testing::ScratchFolder;

TEST(JoinPathTest, PutsOneSeparatorBetween) {
  Env* env = Env::Default();
  // Count first, then character: swapped, the arguments would still compile but give a run of
  // control characters.
  const std::string sep(1, env->PathSeparator());
  struct Case {
    std::string folder, name, joined;
  } cases[] = {
      {"", "a.txt", "a.txt"},
      {"data", "a.txt", "data" + sep + "a.txt"},
      {"data" + sep, "a.txt", "data" + sep + "a.txt"},
      // '/' separates on Windows too: no second separator after it.
      {"data/", "a.txt", "data/a.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env->JoinPath(c.folder, c.name), c.joined) << "folder: " << c.folder;
  }
}

// The data folder comes from the first of APPDATA, XDG_DATA_HOME and HOME
// that is set and not empty.
TEST(DataFolderTest, FallsBackThroughTheVariables) {
  Env* env = Env::Default();
  using Value = std::optional<std::string>;
  // nullopt stands for an unset variable and "" for one set but empty; both must fall through to
  // the next. With APPDATA "" and XDG_DATA_HOME "/xdg" the answer is "/xdg/Morvenca", while HOME
  // gets "/.local/share" put in between.
  struct Case {
    Value appdata, xdg_data_home, home;
    std::string expected;
    bool posix_only;
  } cases[] = {
      {"/roaming", "/xdg", "/home/u", env->JoinPath("/roaming", "Morvenca"), false},
      {std::nullopt, "/xdg", "/home/u", "/xdg/Morvenca", true},
      {"", "/xdg", "/home/u", "/xdg/Morvenca", true},
      {std::nullopt, "", "/home/u", "/home/u/.local/share/Morvenca", true},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/Morvenca", true},
  };
  for (const Case& c : cases) {
    if (c.posix_only && OnWindows()) continue;  // Windows has APPDATA always
    // The three guards live for one pass of the loop, so no row sees the values of the row before.
    ScopedVariable appdata("APPDATA", c.appdata);
    ScopedVariable xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(env->DataFolder(), c.expected)
        << "APPDATA=" << c.appdata.value_or("(unset)")
        << " XDG_DATA_HOME=" << c.xdg_data_home.value_or("(unset)");
  }
}

// Windows without APPDATA (or with it empty): the roaming folder the shell
// knows for the user.
TEST(DataFolderTest, WindowsFallsBackToTheShellsRoamingFolder) {
  if (!OnWindows()) GTEST_SKIP() << "the fallbacks above are POSIX's";
  Env* env = Env::Default();
  for (const std::optional<std::string>& appdata :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedVariable variable("APPDATA", appdata);
    const std::string folder = env->DataFolder();
    const std::string name = "\\Morvenca";
    // Must stop the test on failure: with a folder shorter than the 9 characters of `name`, the
    // unsigned subtraction below would wrap and substr would throw.
    ASSERT_GT(folder.size(), name.size()) << folder;
    EXPECT_EQ(folder.substr(folder.size() - name.size()), name);
    // Only the parent is required to exist, as DataFolder() names a folder that may not have been
    // created yet.
    EXPECT_TRUE(env->IsFolder(folder.substr(0, folder.size() - name.size()))) << folder;
  }
}

TEST(CreateFoldersTest, MakesEveryMissingParent) {
  Env* env = Env::Default();
  ScratchFolder scratch;
  const std::string deep = env->JoinPath(env->JoinPath(scratch.File("a"), "b"), "c");
  Status error;
  // False with an ok status means the path is absent; the status is what tells this apart from a
  // lookup that failed.
  EXPECT_FALSE(env->PathExists(deep, &error));
  EXPECT_TRUE(error.ok()) << "missing is no error: " << error.message;

  // With the separator at the end, as the crash log's "./logs/".
  Status s = env->CreateFolders(deep + env->PathSeparator());
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_TRUE(env->IsFolder(deep));
  EXPECT_TRUE(env->CreateFolders(deep).ok()) << "already there";

  // Relative to the working directory.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(scratch.path());
  s = env->CreateFolders("./logs/panic/");
  // The working directory belongs to the whole process, so it is put back before any check and
  // before `scratch` is destroyed.
  std::filesystem::current_path(before);
  EXPECT_TRUE(s.ok()) << s.message;
  EXPECT_TRUE(env->IsFolder(env->JoinPath(scratch.File("logs"), "panic")));

  // A file in the way.
  ASSERT_TRUE(env->WriteFile(scratch.File("file"), "x", FileAccess::kEveryone).ok());
  EXPECT_FALSE(env->CreateFolders(scratch.File("file")).ok());
  // Here the file stands where a parent should be, while the line above has it as the last part of
  // the path; both must fail.
  EXPECT_FALSE(env->CreateFolders(env->JoinPath(scratch.File("file"), "sub")).ok());

  std::filesystem::remove_all(scratch.File("a"));
  std::filesystem::remove_all(scratch.File("logs"));
}

}  // namespace
}  // namespace pelquin::platform
