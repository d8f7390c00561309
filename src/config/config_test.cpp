/*
 * Checks how a settings object is set up and how it orders sections and options, filling it
 * through AddSection and AddOption without any INI text.
 */
#include "config/config.h"

#include <gtest/gtest.h>

namespace pelquin::config {
namespace {

TEST(ConfigNew, SeparatorTakesTheAskedSpaces) {
  struct Case {
    Separator separator;
    bool pre, post;
    const char* text;
  };
  for (const Case& c : {Case{Separator::kColon, false, false, ":"},
                        Case{Separator::kColon, false, true, ": "},
                        Case{Separator::kEquals, true, true, " = "},
                        Case{Separator::kEquals, true, false, " ="}}) {
    // The spaces are part of the stored separator, so separator() shows them directly.
    EXPECT_EQ(Config::New(CommentMarker::kHash, c.separator, c.pre, c.post).separator(), c.text);
  }
  // The marker carries its trailing space whatever the two space flags say; both are false here.
  EXPECT_EQ(Config::New(CommentMarker::kHash, Separator::kColon, false, false).comment(), "# ");
  EXPECT_EQ(Config::New(CommentMarker::kSemicolon, Separator::kColon, false, false).comment(),
            "; ");
}

TEST(ConfigNew, HoldsOnlyTheDefaultSection) {
  Config config = Config::New(CommentMarker::kHash, Separator::kColon, false, true);
  EXPECT_EQ(config.Sections(), std::vector<std::string>{"DEFAULT"});
  // Options() gives an empty list for a missing section as well, so it takes the check above to
  // show that "DEFAULT" exists.
  EXPECT_TRUE(config.Options("DEFAULT").empty());
}

TEST(ConfigAddSection, RefusesEmptyAndExistingNames) {
  Config config = Config::New(CommentMarker::kHash, Separator::kColon, false, true);
  EXPECT_FALSE(config.AddSection(""));
  // "DEFAULT" is refused like any existing name, because New has already created it.
  EXPECT_FALSE(config.AddSection("DEFAULT"));
  EXPECT_TRUE(config.AddSection("Ports"));
  EXPECT_FALSE(config.AddSection("Ports"));
  EXPECT_TRUE(config.AddSection("ports"));  // names are case-sensitive
  EXPECT_TRUE(config.AddSection("Https"));
  // The refused calls leave no trace: no section for "", and "Ports" keeps its place after the
  // second attempt.
  EXPECT_EQ(config.Sections(), (std::vector<std::string>{"DEFAULT", "Ports", "ports", "Https"}));
}

TEST(ConfigAddOption, CreatesSectionsAndKeepsOrder) {
  Config config = Config::New(CommentMarker::kHash, Separator::kColon, false, true);
  EXPECT_TRUE(config.AddOption("Access", "a", "1"));
  EXPECT_TRUE(config.AddOption("Access", "b", "2"));
  // The empty name leads to "DEFAULT" and creates no section of its own, so the list below has two
  // names. "DEFAULT" comes first although "Access" got its options earlier.
  EXPECT_TRUE(config.AddOption("", "d", "default"));
  EXPECT_EQ(config.Sections(), (std::vector<std::string>{"DEFAULT", "Access"}));
  EXPECT_EQ(config.Options("DEFAULT"), std::vector<std::string>{"d"});
  EXPECT_EQ(config.Options(""), std::vector<std::string>{"d"});

  // Setting an option again moves it behind the others.
  EXPECT_FALSE(config.AddOption("Access", "a", "3"));
  // "a" held position 0 and "b" 1; the new value gives "a" position 2.
  EXPECT_EQ(config.Options("Access"), (std::vector<std::string>{"b", "a"}));
  std::string value;
  // The value holds no variables, so String returns it as stored.
  EXPECT_TRUE(config.String("Access", "a", &value).ok());
  EXPECT_EQ(value, "3");
}

}  // namespace
}  // namespace pelquin::config
