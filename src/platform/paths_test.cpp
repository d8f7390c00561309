#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::OnWindows;
using pelquin::testing::ScopedVariable;

TEST(JoinPathTest, PutsOneSeparatorBetween) {
  Env* env = Env::Default();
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
    ScopedVariable appdata("APPDATA", c.appdata);
    ScopedVariable xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(env->DataFolder(), c.expected)
        << "APPDATA=" << c.appdata.value_or("(unset)")
        << " XDG_DATA_HOME=" << c.xdg_data_home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace pelquin::platform
