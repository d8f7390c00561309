/*
 * Runs RotatingLogFile against real files in a temporary folder made for each test and removed
 * after it. The tests flood a small file, continue one from an earlier run with an overlong line,
 * and delete the folder between two appends, then compare what is on disk.
 */
#include "service/rotating_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/env.h"

namespace pelquin::service {
namespace {

class RotatingLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env_->MakeTempFolder("rotating-log-", &folder_).ok()); }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) { return env_->JoinPath(folder_, name); }
  std::string Read(const std::string& name) {
    std::string text;
    env_->ReadFile(Path(name), &text);
    return text;
  }

  platform::Env* env_ = platform::Env::Default();
  std::string folder_;
};

TEST_F(RotatingLogTest, AFloodKeepsTheBoundAndTheNewestLines) {
  constexpr int64_t kMax = 4096;
  RotatingLogFile log(Path("pelquin.log"), kMax);
  // Batches of several lines, as the writer hands them over.
  std::string last_line;
  // 3500 lines of 27 to 30 bytes make 103,890 bytes, far more than the 16,384 that four files
  // hold, so the oldest files must have been dropped.
  for (int batch = 0; batch < 500; ++batch) {
    std::string text;
    for (int i = 0; i < 7; ++i) {
      last_line = "2026/01/02 03:04:05 line " + std::to_string(batch * 7 + i) + "\n";
      text += last_line;
    }
    ASSERT_TRUE(log.Append(text).ok());
  }
  std::vector<std::string> names = env_->ListFolder(folder_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pelquin.log", "pelquin.log.1", "pelquin.log.2",
                                             "pelquin.log.3"}));
  for (const std::string& name : names) {
    std::string text = Read(name);
    EXPECT_LE(static_cast<int64_t>(text.size()), kMax) << name;
    // A line has at most 30 bytes, so a file rotated in time ends just below 4096; half of that is
    // a generous margin.
    if (name != "pelquin.log") EXPECT_GT(text.size(), kMax / 2) << name << " was rotated too early";
    EXPECT_EQ(text.back(), '\n') << name << " ends in the middle of a line";
  }
  EXPECT_TRUE(Read("pelquin.log").ends_with(last_line));
  // The files follow each other: the oldest kept line is one before the
  // first of the next file.
  const std::string newer = Read("pelquin.log");
  const std::string older = Read("pelquin.log.1");
  // The 6 skips " line " itself, and stoi stops at the line feed after the number.
  const int last_of_older = std::stoi(older.substr(older.rfind(" line ", older.size() - 2) + 6));
  const int first_of_newer = std::stoi(newer.substr(newer.find(" line ") + 6));
  EXPECT_EQ(first_of_newer, last_of_older + 1);
  // The file is its owner's alone.
  if (env_->PathSeparator() == '/') {
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(Path("pelquin.log")).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
  }
}

TEST_F(RotatingLogTest, ALineLongerThanAFileIsCutAndAnEarlierFileIsContinued) {
  // Text from an earlier run is appended to, up to the bound.
  ASSERT_TRUE(env_->WriteFile(Path("pelquin.log"), "earlier\n", platform::FileAccess::kOwnerOnly).ok());
  RotatingLogFile log(Path("pelquin.log"), 100);
  ASSERT_TRUE(log.Append("short\n").ok());
  EXPECT_EQ(Read("pelquin.log"), "earlier\nshort\n");
  // The file holds 14 bytes. The long line is cut to 99 characters and a line feed, which fill a
  // file exactly, so both it and "after" cause a rotation and the first text ends up in ".2".
  ASSERT_TRUE(log.Append(std::string(500, 'x') + "\nafter\n").ok());
  EXPECT_EQ(Read("pelquin.log.2"), "earlier\nshort\n");
  EXPECT_EQ(Read("pelquin.log.1"), std::string(99, 'x') + "\n");
  EXPECT_EQ(Read("pelquin.log"), "after\n");
}

TEST_F(RotatingLogTest, AFolderRemovedMeanwhileIsMadeAgain) {
  const std::string folder = Path("logs");
  ASSERT_TRUE(env_->CreateFolders(folder).ok());
  RotatingLogFile log(env_->JoinPath(folder, "pelquin.log"), 1000);
  ASSERT_TRUE(log.Append("one\n").ok());
  std::filesystem::remove_all(folder);
  // The first try fails for want of the folder; Write makes it and tries once more, and the new
  // file starts without "one".
  ASSERT_TRUE(log.Append("two\n").ok());
  EXPECT_EQ(Read("logs/pelquin.log"), "two\n");
}

}  // namespace
}  // namespace pelquin::service
