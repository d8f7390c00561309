#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/env.h"
#include "platform/executable_names.h"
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
  // Built piece by piece: GCC 12 warns falsely (-Wrestrict) about
  // "(" + std::string&&.
  std::string script = "(";
  script += Probe() + ") > " + result + ".tmp && mv " + result + ".tmp " + result;
  Status s = env_->StartDetached({"/bin/sh", "-c", script});
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_EQ(WaitForFile(result).value_or("(no result)"), Expected());
}

// Windows: a program holding a copy of a handle to the file keeps it from
// being removed (the C runtime opens files without sharing their removal)
// after this process has closed its own.
class WindowsInheritanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnWindows()) GTEST_SKIP() << "POSIX systems remove files that are open";
    ASSERT_TRUE(env_->GetVariable("ComSpec", &command_interpreter_));
    // fopen makes an inheritable handle, as a library the service loads may.
    held_ = std::fopen(held_path_.c_str(), "w");
    ASSERT_NE(held_, nullptr);
  }
  void TearDown() override {
    if (held_ != nullptr) std::fclose(held_);
  }

  // Closes our handle and tells whether the file can be removed now.
  Status CloseAndRemoveHeldFile() {
    std::fclose(held_);
    held_ = nullptr;
    return env_->RemoveFile(held_path_);
  }

  Env* env_ = Env::Default();
  ScratchFolder folder_;
  const std::string held_path_ = folder_.File("held.txt");
  std::FILE* held_ = nullptr;
  std::string command_interpreter_;
};

TEST_F(WindowsInheritanceTest, StartedProcessHoldsNoHandleOfOurs) {
  // The program waits for a line on its standard input: alive while the
  // file is removed.
  std::unique_ptr<ChildProcess> child;
  Status s = env_->StartProcess(
      {command_interpreter_, "/d", "/c", "set /p line=& echo pipes work& exit 7"}, "", &child);
  ASSERT_TRUE(s.ok()) << s.message;
  Status removed = CloseAndRemoveHeldFile();
  EXPECT_TRUE(removed.ok()) << removed.message;

  // Both pipes and the exit code, while at it.
  ASSERT_TRUE(child->Write("go\r\n").ok());
  std::string output, piece;
  while (child->Read(&piece, 4096).ok() && !piece.empty()) output += piece;
  int exit_code = -1;
  ASSERT_TRUE(child->Wait(&exit_code).ok());
  EXPECT_EQ(exit_code, 7);
  EXPECT_NE(output.find("pipes work"), std::string::npos) << output;
}

#ifdef _WIN32
TEST_F(WindowsInheritanceTest, DetachedProcessHoldsNoHandleOfOurs) {
  // The detached program reads a pipe of the test's until the test closes
  // it: alive while the file is removed.
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\platform-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const std::string pipe_path =
      "\\\\.\\pipe\\platform-test-" + std::to_string(GetCurrentProcessId());
  Status s = env_->StartDetached({command_interpreter_, "/d", "/c", "type", pipe_path});
  ASSERT_TRUE(s.ok()) << s.message;
  BOOL connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
  Status removed = CloseAndRemoveHeldFile();
  CloseHandle(pipe);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(removed.ok()) << removed.message;
}
#endif

// A program that waits for a line on its standard input.
std::vector<std::string> WaitingProgram() {
  if (!OnWindows()) return {"/bin/sh", "-c", "read line"};
  std::string command_interpreter;
  Env::Default()->GetVariable("ComSpec", &command_interpreter);
  return {command_interpreter, "/d", "/c", "set /p line="};
}

TEST(ChildProcessTest, TerminateAndKillEndAProgramThatWaits) {
  Env* env = Env::Default();
  std::unique_ptr<ChildProcess> child;
  ASSERT_TRUE(env->StartProcess(WaitingProgram(), "", &child).ok());
  int exit_code = -1;
  EXPECT_FALSE(child->Wait(100, &exit_code)) << "it waits for its line";
  child->Terminate();
  EXPECT_TRUE(child->Wait(5000, &exit_code));

  // Killed, its output ends: a reader blocked on it is released.
  ASSERT_TRUE(env->StartProcess(WaitingProgram(), "", &child).ok());
  child->Kill();
  std::string piece = "unread";
  EXPECT_TRUE(child->Read(&piece, 4096).ok());
  EXPECT_EQ(piece, "");
}

// The single-instance rule finds the service by the name this gives.
TEST(ListProcessesTest, ListsThisProcessUnderItsExecutableName) {
  Env* env = Env::Default();
  std::vector<ProcessInfo> processes;
  ASSERT_TRUE(env->ListProcesses(&processes).ok());
  int found = 0;
  for (const ProcessInfo& p : processes) {
    if (p.id != env->CurrentProcessId()) continue;
    ++found;
    EXPECT_EQ(p.name, ExecutableFileName("platform_tests"));
  }
  EXPECT_EQ(found, 1);
}

// The start itself fails, naming the program and why, instead of giving a
// process that ends at once.
TEST(ChildProcessTest, ProgramThatCannotStartGivesAnError) {
  Env* env = Env::Default();
  ScratchFolder folder;
  const std::string missing = folder.File(ExecutableFileName("pelquin-no-such-program"));
  const std::string not_a_program = folder.File(ExecutableFileName("pelquin-not-a-program"));
  ASSERT_TRUE(env->WriteFile(not_a_program, "no program", FileAccess::kEveryone).ok());
  for (const std::string& program : {missing, not_a_program}) {
    std::unique_ptr<ChildProcess> child;
    Status s = env->StartProcess({program, "x"}, "", &child);
    EXPECT_FALSE(s.ok()) << program;
    EXPECT_EQ(child, nullptr) << program;
    EXPECT_NE(s.message.find(program), std::string::npos) << s.message;
  }
}

TEST(StartDetachedTest, ProgramThatCannotStartGivesAnError) {
  Status s = Env::Default()->StartDetached({"pelquin-no-such-program", "x"});
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message.find("pelquin-no-such-program"), std::string::npos) << s.message;
}

}  // namespace
}  // namespace pelquin::platform
