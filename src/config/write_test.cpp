/*
 * Writes Config objects to a file in a temporary folder and compares its text with the exact
 * expected output, blank lines and line ends included. Each test gets its own folder and output
 * path from SetUp, and Written reads the file back. Since a successful WriteFile also empties the
 * sections of their options, the later tests check what is left in the object, what a second write
 * produces, and that a failed write removes nothing.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/env.h"

namespace pelquin::config {
namespace {

class ConfigWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_->MakeTempFolder("config-write-", &folder_).ok());
    path_ = env_->JoinPath(folder_, "out.ini");
  }
  std::string Written() {
    std::string text;
    EXPECT_TRUE(env_->ReadFile(path_, &text).ok());
    return text;
  }
  platform::Env* env_ = platform::Env::Default();
  std::string folder_;
  std::string path_;
};

TEST_F(ConfigWrite, HeaderLinesGetTheCommentMarker) {
  struct Case {
    CommentMarker comment;
    std::string header;
    std::string text;
  };
  // No options are set, so the empty DEFAULT section is left out and only the header and the
  // closing blank line remain. A header that already ends in CR LF gets one more line holding just
  // the marker, because each CR LF is followed by a new marker. A lone line feed gets none.
  const Case cases[] = {
      {CommentMarker::kHash, "x\r\ny", "# x\r\n# y\r\n\r\n"},
      {CommentMarker::kSemicolon, "x\r\ny\r\n", "; x\r\n; y\r\n; \r\n\r\n"},
      {CommentMarker::kHash, "lone\nfeed", "# lone\nfeed\r\n\r\n"},
      {CommentMarker::kHash, "", "\r\n"},
  };
  for (const Case& c : cases) {
    Config config = Config::New(c.comment, Separator::kColon, false, true);
    ASSERT_TRUE(config.WriteFile(path_, platform::FileAccess::kEveryone, c.header).ok());
    EXPECT_EQ(Written(), c.text) << c.header;
  }
}

TEST_F(ConfigWrite, SectionsInCreationOrderOptionsInPositionOrder) {
  Config config = Config::New(CommentMarker::kHash, Separator::kEquals, true, true);
  // Second is created before First, which AddOption creates on its first use, and so it is written
  // first. DEFAULT precedes both because it exists from the start. Within Second, x is set, then
  // y, then x again, so x takes a position after y.
  config.AddSection("Second");
  config.AddOption("First", "a", "1");  // exists already: keeps its place
  config.AddSection("Empty");
  config.AddOption("Second", "x", "1");
  config.AddOption("Second", "y", "2");
  config.AddOption("Second", "x", "3");  // moves behind y
  config.AddOption("", "d", "multi\nline");
  config.AddOption("First", "b", "2");
  ASSERT_TRUE(config.WriteFile(path_, platform::FileAccess::kEveryone, "h").ok());
  EXPECT_EQ(Written(),
            "# h\r\n"
            "\r\n[DEFAULT]\r\nd = multi\nline\r\n"
            "\r\n[Second]\r\ny = 2\r\nx = 3\r\n"
            "\r\n[First]\r\na = 1\r\nb = 2\r\n"
            "\r\n[Empty]\r\n"
            "\r\n");
}

TEST_F(ConfigWrite, WritingTakesTheOptionsOut) {
  Config config = Config::New(CommentMarker::kHash, Separator::kColon, false, true);
  config.AddOption("S", "k", "v");
  ASSERT_TRUE(config.WriteFile(path_, platform::FileAccess::kEveryone, "").ok());
  EXPECT_EQ(config.Sections(), (std::vector<std::string>{"DEFAULT", "S"}));
  EXPECT_TRUE(config.Options("S").empty());
  // Positions go on where they were.
  config.AddOption("S", "k2", "v2");
  ASSERT_TRUE(config.WriteFile(path_, platform::FileAccess::kEveryone, "").ok());
  // DEFAULT is left out because it has no options, and k is gone because the first write cleared
  // it; the section S itself survived.
  EXPECT_EQ(Written(), "\r\n[S]\r\nk2: v2\r\n\r\n");
}

TEST_F(ConfigWrite, ReadsBackWhatItWrote) {
  Config config = Config::New(CommentMarker::kHash, Separator::kColon, false, true);
  config.AddOption("", "root", "/srv");
  config.AddOption("S", "url", "http://h:1/a=b");
  // The reference is written to the file as it stands and expanded only when String is called on
  // the object read back, with root found in DEFAULT.
  config.AddOption("S", "dir", "%(root)s/x");
  ASSERT_TRUE(config.WriteFile(path_, platform::FileAccess::kEveryone, "comment\r\nmore").ok());
  std::optional<Config> read;
  Error error = ReadDefault(path_, &read);
  ASSERT_TRUE(error.ok()) << error.message;
  EXPECT_EQ(read->Sections(), (std::vector<std::string>{"DEFAULT", "S"}));
  // Both header lines carry the marker and are skipped as comments, so only the real options come
  // back.
  EXPECT_EQ(read->Options("S"), (std::vector<std::string>{"url", "dir"}));
  std::string value;
  EXPECT_TRUE(read->String("S", "url", &value).ok());
  EXPECT_EQ(value, "http://h:1/a=b");
  EXPECT_TRUE(read->String("S", "dir", &value).ok());
  EXPECT_EQ(value, "/srv/x");
}

TEST_F(ConfigWrite, FailureIsReturnedAndKeepsTheOptions) {
  Config config = Config::New(CommentMarker::kHash, Separator::kColon, false, true);
  config.AddOption("S", "k", "v");
  // The parent folder does not exist, so the write fails, and WriteFile returns before it reaches
  // the loop that clears the options.
  Error error = config.WriteFile(env_->JoinPath(folder_, "no/such/folder.ini"),
                                 platform::FileAccess::kEveryone, "");
  EXPECT_EQ(error.kind, ErrorKind::kSystem);
  EXPECT_FALSE(error.message.empty());
  EXPECT_EQ(config.Options("S"), std::vector<std::string>{"k"});
}

}  // namespace
}  // namespace pelquin::config
