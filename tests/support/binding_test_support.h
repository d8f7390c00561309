// Test support for the reader binding: an environment that loads the
// stand-in reader libraries from a folder of the test's choosing, copies of
// a stand-in library that lack one function, the stand-in control tool, and
// a capture of log lines. Used by the *_test.cpp files only.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "readerdll/reader_dll.h"
#include "service/logger.h"
#include "support/log_capture.h"
#include "support/program_run.h"

namespace pelquin::readerdll::testing {

// Forwards everything to the process's environment, except that libraries
// are opened from `folder` only, and that a test can make every library call
// leave a given system error behind.
class FolderLibraryEnv : public platform::Env {
 public:
  using Status = platform::Status;

  explicit FolderLibraryEnv(std::string folder) : folder_(std::move(folder)) {}

  // From now on every library call leaves exactly `error` behind (0: none),
  // with `text` as its system text, whatever the library itself did.
  void LeaveErrorAfterCalls(int error, std::string text) {
    error_after_call_ = error;
    error_text_ = std::move(text);
  }

  Status OpenLibrary(const std::string& logical_name,
                     std::unique_ptr<platform::DynamicLibrary>* library) override {
    std::string path = base_->JoinPath(folder_, base_->LibraryFileName(logical_name));
    if (!base_->PathExists(path, nullptr)) return Status::Error(2, "no such file: " + path);
    return base_->OpenLibrary(path, library);
  }
  std::string LibraryFileName(const std::string& logical_name) const override {
    return base_->LibraryFileName(logical_name);
  }
  void ClearLastError() override { base_->ClearLastError(); }
  int LastError() override {
    return error_after_call_.has_value() ? *error_after_call_ : base_->LastError();
  }
  std::string ErrorText(int error) override {
    return error_after_call_ == error ? error_text_ : base_->ErrorText(error);
  }
  bool IsIoPending(int error) override { return base_->IsIoPending(error); }

  std::string DataFolder() override { return base_->DataFolder(); }
  Status ExecutableFolder(std::string* folder) override { return base_->ExecutableFolder(folder); }
  Status AbsolutePath(const std::string& path, std::string* absolute) override {
    return base_->AbsolutePath(path, absolute);
  }
  char PathSeparator() const override { return base_->PathSeparator(); }
  bool PathExists(const std::string& path, Status* error) override {
    return base_->PathExists(path, error);
  }
  Status CreateFolders(const std::string& path) override { return base_->CreateFolders(path); }
  bool IsFolder(const std::string& path) override { return base_->IsFolder(path); }
  Status FileModifiedTime(const std::string& path, int64_t* seconds) override {
    return base_->FileModifiedTime(path, seconds);
  }
  Status ReadFile(const std::string& path, std::string* contents) override {
    return base_->ReadFile(path, contents);
  }
  Status NewRandomAccessFile(const std::string& path,
                             std::unique_ptr<platform::RandomAccessFile>* file) override {
    return base_->NewRandomAccessFile(path, file);
  }
  Status WriteFileAtomically(const std::string& path, std::string_view contents) override {
    return base_->WriteFileAtomically(path, contents);
  }
  Status WriteFile(const std::string& path, std::string_view contents, int permission) override {
    return base_->WriteFile(path, contents, permission);
  }
  Status RemoveFile(const std::string& path) override { return base_->RemoveFile(path); }
  Status AppendToFile(const std::string& path, std::string_view text,
                      int64_t* size_after) override {
    return base_->AppendToFile(path, text, size_after);
  }
  std::vector<std::string> ListFolder(const std::string& path) override {
    return base_->ListFolder(path);
  }
  bool GetVariable(const std::string& name, std::string* value) override {
    return base_->GetVariable(name, value);
  }
  void SetVariable(const std::string& name, const std::string& value) override {
    base_->SetVariable(name, value);
  }
  void UnsetVariable(const std::string& name) override { base_->UnsetVariable(name); }
  Status MakeTempFolder(const std::string& prefix, std::string* folder) override {
    return base_->MakeTempFolder(prefix, folder);
  }
  Status RedirectStderrToFile(const std::string& path) override {
    return base_->RedirectStderrToFile(path);
  }
  void WriteOriginalStderr(std::string_view text) override { base_->WriteOriginalStderr(text); }
  void InstallCrashReport() override { base_->InstallCrashReport(); }
  platform::Status WriteOriginalStderrWithin(std::string_view text, int timeout_ms,
                                             size_t* written) override {
    return base_->WriteOriginalStderrWithin(text, timeout_ms, written);
  }
  void WriteStdout(std::string_view text) override { base_->WriteStdout(text); }
  Status ListProcesses(std::vector<platform::ProcessInfo>* processes) override {
    return base_->ListProcesses(processes);
  }
  int64_t CurrentProcessId() override { return base_->CurrentProcessId(); }
  using Env::StartProcess;
  Status StartProcess(const std::vector<std::string>& argv, const platform::ProcessOptions& options,
                      std::unique_ptr<platform::ChildProcess>* child) override {
    return base_->StartProcess(argv, options, child);
  }
  Status StartDetached(const std::vector<std::string>& argv) override {
    return base_->StartDetached(argv);
  }
  void BlockTerminationSignals() override { base_->BlockTerminationSignals(); }
  void WaitForTerminationSignal() override { base_->WaitForTerminationSignal(); }
  platform::LocalTime Now() override { return base_->Now(); }
  int64_t ThreadCpuMicros() override { return base_->ThreadCpuMicros(); }
  std::string ConvertText(std::string_view input, platform::TextEncoding from,
                          platform::TextEncoding to) override {
    return base_->ConvertText(input, from, to);
  }

 private:
  platform::Env* base_ = platform::Env::Default();
  std::string folder_;
  std::optional<int> error_after_call_;
  std::string error_text_;
};

using pelquin::testing::LogCapture;

// The folder where the build places the stand-in libraries and pelquin-sim.

// A fresh temporary folder whose files are removed with it (the empty
// folder itself stays: the platform layer removes files only).
class TempFolder {
 public:
  TempFolder() {
    platform::Status status = platform::Env::Default()->MakeTempFolder("binding-test", &path_);
    EXPECT_TRUE(status.ok()) << status.message;
  }
  ~TempFolder() {
    platform::Env* env = platform::Env::Default();
    for (const std::string& name : env->ListFolder(path_)) {
      env->RemoveFile(env->JoinPath(path_, name));
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Copies the stand-in for `logical_name` into `folder`. With `missing` set,
// the copy's export of that function is renamed (same length, first letter
// changed), so that the system no longer finds it.
inline void CopyStandIn(const std::string& folder, const std::string& logical_name,
                        const std::string& missing = "") {
  platform::Env* env = platform::Env::Default();
  std::string file = env->LibraryFileName(logical_name);
  std::string contents;
  platform::Status status = env->ReadFile(env->JoinPath(pelquin::testing::InstallDir(), file), &contents);
  ASSERT_TRUE(status.ok()) << "the stand-in libraries are built into PELQUIN_INSTALL_DIR ("
                           << pelquin::testing::InstallDir() << "): " << status.message;
  if (!missing.empty()) {
    // The name as a whole string in the symbol table: NUL on both sides.
    std::string exact = std::string(1, '\0') + missing + std::string(1, '\0');
    std::string renamed = exact;
    renamed[1] = renamed[1] == 'X' ? 'Y' : 'X';
    size_t replaced = 0;
    for (size_t at = contents.find(exact); at != std::string::npos;
         at = contents.find(exact, at + 1)) {
      contents.replace(at, exact.size(), renamed);
      ++replaced;
    }
    ASSERT_GT(replaced, 0u) << missing << " is not exported by " << file;
  }
  ASSERT_TRUE(env->WriteFile(env->JoinPath(folder, file), contents, 0755).ok());
}

// Runs the stand-in control tool with `arguments` against the state folder
// named by PELQUIN_SIM_DIR and returns what it printed.
inline std::string RunSim(const std::vector<std::string>& arguments) {
  pelquin::testing::ProgramRun run = pelquin::testing::RunSimTool(arguments);
  EXPECT_EQ(run.exit_code, 0) << "pelquin-sim: " << run.error;
  return run.output;
}

// The stand-in reader libraries loaded from the build's install folder, with
// a state folder of their own (PELQUIN_SIM_DIR) that starts with no reader.
class StandInReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freeLibs();
    platform::Env::Default()->SetVariable("PELQUIN_SIM_DIR", sim_folder_);
    // The stand-ins' own bookkeeping leaves system errors behind; tests that
    // look at the wrappers' error lines choose the error themselves.
    env_.LeaveErrorAfterCalls(0, "");
    ASSERT_EQ(LoadSdtApi(&env_), 0) << "build the stand-in libraries first (target sim_standins)";
    ASSERT_EQ(LoadQorDll(&env_), 0);
    m_iPort = 0;
    m_CurrBaud = 0;
  }
  void TearDown() override {
    freeLibs();
    m_iPort = 0;
    m_CurrBaud = 0;
    platform::Env::Default()->UnsetVariable("PELQUIN_SIM_DIR");
  }

  // The calls the stand-ins recorded, one a line.
  std::string SimLog() { return RunSim({"log"}); }

  TempFolder sim_temp_;
  const std::string sim_folder_ = sim_temp_.path();
  FolderLibraryEnv env_{pelquin::testing::InstallDir()};
};

}  // namespace pelquin::readerdll::testing
