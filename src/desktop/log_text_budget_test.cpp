#include "desktop/log_text_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelquin::desktop {
namespace {

// Lines of ten bytes against a limit of 100: without slack every line past
// the limit pushes the oldest out; with slack the text grows to limit plus
// slack and is then cut back to the limit in one go.
TEST(LogTextBudget, CutsBackToTheLimitOnceTheSlackIsUsedUp) {
  const std::string line = "123456789\n";
  struct Case {
    size_t slack;
    std::vector<size_t> dropped_by_line;  // for lines 1 to 17
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {50, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0}},
  };
  for (const Case& c : cases) {
    LogTextBudget budget(100, c.slack);
    std::vector<size_t> dropped;
    for (int i = 0; i < 17; ++i) dropped.push_back(budget.Append(line));
    EXPECT_EQ(dropped, c.dropped_by_line) << "slack " << c.slack;
    EXPECT_LE(budget.bytes(), 100 + c.slack);
  }
  // A single line over the limit stays all the same.
  LogTextBudget budget(100, 50);
  EXPECT_EQ(budget.Append(std::string(300, 'x') + "\n"), 0u);
  EXPECT_EQ(budget.Append(line), 1u);
  EXPECT_EQ(budget.lines(), 1u);
}

}  // namespace
}  // namespace pelquin::desktop
