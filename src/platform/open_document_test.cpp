#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::OnWindows;
using pelquin::testing::ScopedVariable;
using pelquin::testing::ScratchFolder;
using pelquin::testing::WaitForFile;

// The processes whose parent is this one, from /proc/<id>/stat ("id (name)
// state parent ...").
int CountOwnChildren() {
  Env* env = Env::Default();
  std::vector<ProcessInfo> processes;
  if (!env->ListProcesses(&processes).ok()) return -1;
  int children = 0;
  for (const ProcessInfo& p : processes) {
    std::string stat;
    if (!env->ReadFile("/proc/" + std::to_string(p.id) + "/stat", &stat).ok()) continue;
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= stat.size()) continue;
    if (std::stoll(stat.substr(name_end + 4)) == env->CurrentProcessId()) ++children;
  }
  return children;
}

// An xdg-open of the test's own, first on the search path, that records
// the arguments it was given, each followed by a NUL.
class DocumentOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnWindows()) GTEST_SKIP() << "Windows opens documents with ShellExecuteW, not xdg-open";
    const std::string record = folder_.File("arguments");
    const std::string script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record + ".tmp' && mv '" +
                               record + ".tmp' '" + record + "'\n";
    ASSERT_TRUE(env_->WriteFile(folder_.File("xdg-open"), script, FileAccess::kExecutable).ok());
    std::string path;
    env_->GetVariable("PATH", &path);
    path_.emplace("PATH", folder_.path() + ":" + path);
  }

  // The arguments the recording xdg-open got, once it has run.
  std::vector<std::string> RecordedArguments() {
    const std::string record = folder_.File("arguments");
    std::optional<std::string> recorded = WaitForFile(record);
    env_->RemoveFile(record);
    if (!recorded) return {"(xdg-open did not run)"};
    std::vector<std::string> arguments;
    for (size_t start = 0; start < recorded->size();) {
      size_t end = recorded->find('\0', start);
      arguments.push_back(recorded->substr(start, end - start));
      start = end + 1;
    }
    return arguments;
  }

  Env* env_ = Env::Default();
  ScratchFolder folder_;
  std::optional<ScopedVariable> path_;
};

TEST_F(DocumentOpenerTest, TargetArrivesAsOneArgumentUntouched) {
  // Anything a command interpreter would act on leaves this file behind.
  const std::string marker = folder_.File("interpreted");
  const std::string targets[] = {
      "http://127.0.0.1:8089/demo page.html?a=1&b=2#top",
      "http://localhost/x; touch " + marker,
      "$(touch " + marker + ")",
      "`touch " + marker + "`",
      "it's \"quoted\" | tee " + marker,
      "  spaces around  ",
      "/tmp/中文 路径/config.ini",
  };
  for (const std::string& target : targets) {
    Status s = env_->OpenDocument(target);
    ASSERT_TRUE(s.ok()) << s.message;
    EXPECT_EQ(CountOwnChildren(), 0) << "returns without a child left to reap: " << target;
    EXPECT_EQ(RecordedArguments(), std::vector<std::string>{target});

    s = env_->EditTextFile(target);
    ASSERT_TRUE(s.ok()) << s.message;
    EXPECT_EQ(RecordedArguments(), std::vector<std::string>{target});
  }
  EXPECT_FALSE(env_->PathExists(marker, nullptr));
}

TEST_F(DocumentOpenerTest, MissingOpenerGivesAnError) {
  ScratchFolder empty;
  ScopedVariable path("PATH", empty.path());
  Status s = env_->OpenDocument("http://127.0.0.1:8089/");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message.find("xdg-open"), std::string::npos) << s.message;
  EXPECT_FALSE(env_->EditTextFile(folder_.File("config.ini")).ok());
}

// Windows: the shell's opener runs a batch file, which leaves a mark. One
// that runs at all got its path intact, through blanks, a quote, '&' and
// Chinese, all of which a command line would have to guard.
class WindowsDocumentOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnWindows()) GTEST_SKIP() << "the Windows opener";
  }
  Env* env_ = Env::Default();
  ScratchFolder folder_;
};

TEST_F(WindowsDocumentOpenerTest, DocumentWithAwkwardNameOpens) {
  const std::string document = folder_.File("it's & 中文 x.bat");
  ASSERT_TRUE(env_->WriteFile(document,
                              "@echo opened> \"%~dp0opened.tmp\"\r\n"
                              "@move /y \"%~dp0opened.tmp\" \"%~dp0opened\" > nul\r\n",
                              FileAccess::kEveryone)
                  .ok());
  Status s = env_->OpenDocument(document);
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_EQ(WaitForFile(folder_.File("opened")).value_or("(did not run)"), "opened\r\n");
}

TEST_F(WindowsDocumentOpenerTest, MissingDocumentGivesAnErrorNamingIt) {
  const std::string missing = folder_.File("missing.txt");
  Status s = env_->OpenDocument(missing);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message.find(missing), std::string::npos) << s.message;
}

}  // namespace
}  // namespace pelquin::platform
