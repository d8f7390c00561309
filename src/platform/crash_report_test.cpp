#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/env.h"

namespace pelquin::platform {
namespace {

// The top of the address space belongs to the system on every platform
// (Wine maps the page at 0, so a null pointer would not do there).
void WriteToTheSystemsAddresses() {
  // volatile: the store is made, not left out as having no effect.
  int* volatile nowhere = reinterpret_cast<int*>(~uintptr_t{0} - 15);
  *nowhere = 1;
}

// A crash leaves its report on standard error (the crash log, in the
// service) and still ends the process.
TEST(CrashReportDeathTest, FatalErrorsLeaveAReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reports invalid memory accesses itself";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Env::Default()->InstallCrashReport();
        WriteToTheSystemsAddresses();
      },
      "panic: .*\nstack:\n");
  EXPECT_DEATH(
      {
        Env::Default()->InstallCrashReport();
        std::abort();
      },
      "panic: .*\nstack:\n");
}

}  // namespace
}  // namespace pelquin::platform
