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

#include "device/devices.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "readerdll/reader_dll.h"
#include "service/logger.h"
#include "support/log_capture.h"
#include "support/program_run.h"

namespace pelquin::readerdll::testing {

// The process's environment, except that libraries are opened from
// `folder` only, and that a test can make every library call leave a given
// system error behind.
class FolderLibraryEnv : public platform::EnvWrapper {
 public:
  using Status = platform::Status;

  explicit FolderLibraryEnv(std::string folder)
      : EnvWrapper(platform::Env::Default()), folder_(std::move(folder)) {}

  // From now on every library call leaves exactly `error` behind (0: none),
  // with `text` as its system text, whatever the library itself did.
  void LeaveErrorAfterCalls(int error, std::string text) {
    error_after_call_ = error;
    error_text_ = std::move(text);
  }

  Status OpenLibrary(const std::string& logical_name,
                     std::unique_ptr<platform::DynamicLibrary>* library) override {
    std::string path = JoinPath(folder_, LibraryFileName(logical_name));
    if (!PathExists(path, nullptr)) return Status::Error(2, "no such file: " + path);
    return target()->OpenLibrary(path, library);
  }
  int LastError() override {
    return error_after_call_.has_value() ? *error_after_call_ : target()->LastError();
  }
  std::string ErrorText(int error) override {
    return error_after_call_ == error ? error_text_ : target()->ErrorText(error);
  }

 private:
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
  ASSERT_TRUE(
      env->WriteFile(env->JoinPath(folder, file), contents, platform::FileAccess::kExecutable)
          .ok());
}

// Runs the stand-in control tool with `arguments` against the state folder
// named by PELQUIN_SIM_DIR and returns what it printed.
inline std::string RunSim(const std::vector<std::string>& arguments) {
  pelquin::testing::ProgramRun run = pelquin::testing::RunSimTool(arguments);
  EXPECT_EQ(run.exit_code, 0) << "pelquin-sim: " << run.error;
  return run.output;
}

// The stand-in reader libraries loaded from the build's install folder, with
// a state folder of their own (PELQUIN_SIM_DIR) that starts with no reader,
// and devices of the test's own over the loading environment, whose reader
// lock the test holds throughout (hold_).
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
  }
  void TearDown() override {
    freeLibs();
    platform::Env::Default()->UnsetVariable("PELQUIN_SIM_DIR");
  }

  // The calls the stand-ins recorded, one a line.
  std::string SimLog() { return RunSim({"log"}); }

  TempFolder sim_temp_;
  const std::string sim_folder_ = sim_temp_.path();
  FolderLibraryEnv env_{pelquin::testing::InstallDir()};
  device::Devices devices_{&env_};
  device::ReaderHold hold_ = devices_.Hold();
};

}  // namespace pelquin::readerdll::testing
