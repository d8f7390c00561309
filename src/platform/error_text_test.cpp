#include <gtest/gtest.h>

#include <string>

#include "platform/env.h"

namespace pelquin::platform {
namespace {

// The text goes into log lines after a fixed prefix: one line, not empty,
// whatever the number.
TEST(ErrorTextTest, IsOneLineForKnownAndUnknownNumbers) {
  Env* env = Env::Default();
  // 2: "file not found" on both systems (ENOENT, ERROR_FILE_NOT_FOUND).
  for (int error : {2, 0x7654321}) {
    std::string text = env->ErrorText(error);
    EXPECT_NE(text, "") << error;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << error << ": " << text;
  }
}

}  // namespace
}  // namespace pelquin::platform
