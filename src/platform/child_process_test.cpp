#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::OnWindows;
using pelquin::testing::ScratchFolder;
using pelquin::testing::WaitForFile;

// A started program must not hold the service's files and sockets: a
// listening socket a child keeps open keeps its port taken.
class InheritanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnWindows()) GTEST_SKIP() << "looks at descriptors through /proc";
    ASSERT_TRUE(env_->WriteFile(folder_.File("held.txt"), "x", FileAccess::kEveryone).ok());
    // fopen sets no close-on-exec, as a library the service loads may not.
    held_ = std::fopen(folder_.File("held.txt").c_str(), "r");
    ASSERT_NE(held_, nullptr);
  }
  void TearDown() override {
    if (held_ != nullptr) std::fclose(held_);
  }

  // A shell command telling whether its process has standard input (which
  // every started program has) and the held file's descriptor.
  std::string Probe() const {
    auto check = [](int fd) {
      std::string n = std::to_string(fd);
      return "if [ -e /proc/$$/fd/" + n + " ]; then echo " + n + " open; else echo " + n +
             " closed; fi";
    };
    return check(0) + "; " + check(fileno(held_));
  }
  std::string Expected() const { return "0 open\n" + std::to_string(fileno(held_)) + " closed\n"; }

  Env* env_ = Env::Default();
  ScratchFolder folder_;
  std::FILE* held_ = nullptr;
};

TEST_F(InheritanceTest, StartedProcessHoldsNoDescriptorOfOurs) {
  std::unique_ptr<ChildProcess> child;
  Status s = env_->StartProcess({"/bin/sh", "-c", Probe()}, "", &child);
  ASSERT_TRUE(s.ok()) << s.message;
  std::string output, piece;
  while (child->Read(&piece, 4096).ok() && !piece.empty()) output += piece;
  int exit_code = -1;
  ASSERT_TRUE(child->Wait(&exit_code).ok());
  EXPECT_EQ(output, Expected());
}

TEST_F(InheritanceTest, DetachedProcessHoldsNoDescriptorOfOurs) {
  const std::string result = folder_.File("result");
  Status s = env_->StartDetached(
      {"/bin/sh", "-c",
       "(" + Probe() + ") > " + result + ".tmp && mv " + result + ".tmp " + result});
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_EQ(WaitForFile(result).value_or("(no result)"), Expected());
}

TEST(StartDetachedTest, ProgramThatCannotStartGivesAnError) {
  Status s = Env::Default()->StartDetached({"pelquin-no-such-program", "x"});
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message.find("pelquin-no-such-program"), std::string::npos) << s.message;
}

}  // namespace
}  // namespace pelquin::platform
