// The date every answer carries, formatted once a second.
#include "net/http_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace pelquin::net {
namespace {

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(HttpDateTest, TheCurrentDateIsAnImfFixdateOfNowAndMovesWithTheSecond) {
  const int64_t before = NowSeconds();
  const std::string first(CurrentHttpDate());
  const std::optional<int64_t> first_seconds = ParseHttpDate(first);
  ASSERT_TRUE(first_seconds) << first;
  EXPECT_GE(*first_seconds, before);
  EXPECT_LE(*first_seconds, NowSeconds());
  EXPECT_EQ(first, FormatHttpDate(*first_seconds));  // the fixed form, in GMT

  // Asked again within the second, the same text; in the next, that second's.
  while (NowSeconds() == *first_seconds) {
    EXPECT_EQ(CurrentHttpDate(), first);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string next(CurrentHttpDate());
  const std::optional<int64_t> next_seconds = ParseHttpDate(next);
  ASSERT_TRUE(next_seconds) << next;
  EXPECT_GT(*next_seconds, *first_seconds);
  EXPECT_EQ(next, FormatHttpDate(*next_seconds));
}

}  // namespace
}  // namespace pelquin::net
