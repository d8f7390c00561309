// A budget many clients draw on: each holder stops at its share, all of
// them at the total, and what is given back is there again.
#include "net/shared_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pelquin::net {
namespace {

TEST(SharedBudgetTest, NoHolderPassesItsShareAndAllStopAtTheTotal) {
  SharedBudget budget(100, 25);
  EXPECT_TRUE(budget.Take("a", 20));
  EXPECT_FALSE(budget.Take("a", 6));  // 26 of a share of 25
  EXPECT_TRUE(budget.Take("a", 5));
  EXPECT_TRUE(budget.Take("b", 25));
  EXPECT_TRUE(budget.Take("c", 25));
  EXPECT_TRUE(budget.Take("d", 20));
  EXPECT_FALSE(budget.Take("e", 6));  // 101 of 100
  EXPECT_EQ(budget.Held(), 95u);
  budget.Give("a", 25);
  EXPECT_TRUE(budget.Take("e", 25));
  budget.Give("nobody", 10);  // holds nothing: gives nothing back
  EXPECT_EQ(budget.Held(), 95u);
}

TEST(SharedBudgetTest, RequestsAreCountedForTheirPageElseTheirClient) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string holder;
  };
  for (const Case& c : std::vector<Case>{
           {{{"Origin", "https://shop.example"}}, "page https://shop.example"},
           {{{"Referer", "http://shop.example:8080/a/b?c"}}, "page http://shop.example:8080"},
           {{{"Sec-Fetch-Site", "cross-site"}}, "hidden page from 127.0.0.1"},
           {{{"Sec-Fetch-Site", "none"}}, "client 127.0.0.1"},
           {{}, "client 127.0.0.1"},
       }) {
    HttpRequest request;
    request.client = "127.0.0.1";
    request.headers = c.headers;
    EXPECT_EQ(BudgetHolder(request), c.holder);
  }
}

}  // namespace
}  // namespace pelquin::net
