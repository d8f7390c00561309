#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "platform/descriptor_limit.h"

namespace pelquin::platform {
namespace {

#ifndef _WIN32
size_t SoftLimitInForce() {
  struct rlimit limit;
  EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  return static_cast<size_t>(limit.rlim_cur);
}

// The figure returned is the limit the system holds the process to; it
// rises to what is asked while the hard limit allows, stops at the hard
// limit, and a smaller wish never lowers it.
TEST(DescriptorLimitTest, RaisedTowardsTheWishUpToTheHardLimitAndNeverLowered) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_TRUE(limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= 600)
      << "this machine's hard limit is too low for the test";
  // Start from a low soft limit, as many systems do (1024).
  struct rlimit low = {512, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  EXPECT_EQ(RaiseOpenDescriptorLimit(600), std::optional<size_t>(600));
  EXPECT_EQ(SoftLimitInForce(), 600u);
  EXPECT_EQ(RaiseOpenDescriptorLimit(16), std::optional<size_t>(600));
  EXPECT_EQ(SoftLimitInForce(), 600u);
  if (limit.rlim_max != RLIM_INFINITY) {
    const size_t hard = static_cast<size_t>(limit.rlim_max);
    EXPECT_EQ(RaiseOpenDescriptorLimit(hard + 1000), std::optional<size_t>(hard));
    EXPECT_EQ(SoftLimitInForce(), hard);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}
#else
// Sockets on Windows are not counted against a descriptor table.
TEST(DescriptorLimitTest, WindowsGrantsTheWish) {
  EXPECT_EQ(RaiseOpenDescriptorLimit(2432), std::optional<size_t>(2432));
}
#endif

}  // namespace
}  // namespace pelquin::platform
