// Shared by the stand-in tests: a fresh state folder per test, the real
// pelquin-sim binary (run through the project's test support), and the real stand-in libraries loaded by path.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "binding/library_calling_convention.h"
#include "support/program_run.h"

namespace pelquin::sim::testing {

using ToolRun = pelquin::testing::ProgramRun;

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = platform::Env::Default();
    ASSERT_TRUE(env_->MakeTempFolder("pelquin-sim-test-", &folder_).ok());
    state_folder_ = env_->JoinPath(folder_, "state");
    env_->SetVariable("PELQUIN_SIM_DIR", state_folder_);
  }

  // Runs pelquin-sim with `args` on this test's state folder.
  ToolRun Sim(const std::vector<std::string>& args) { return pelquin::testing::RunSimTool(args); }

  // Runs a command that must succeed.
  void MustSim(const std::vector<std::string>& args) {
    ToolRun run = Sim(args);
    std::string line;
    for (const auto& a : args) line += " " + a;
    ASSERT_EQ(run.exit_code, 0) << "pelquin-sim" << line;
  }

  // The address of `function` in the stand-in library `file` (its Windows
  // name, "sdtapi.dll"), loaded once per test by its absolute path in the
  // installed folder, callable in the libraries' calling convention.
  template <typename Function>
  binding::LibraryFunction<Function>* Fn(const std::string& file, const char* function) {
    auto& library = libraries_[file];
    if (!library) {
      platform::Status s = env_->OpenLibrary(
          env_->JoinPath(PELQUIN_INSTALL_DIR, env_->LibraryFileName(file)), &library);
      EXPECT_TRUE(s.ok()) << s.message;
      if (!s.ok()) return nullptr;
    }
    void* symbol = library->Symbol(function);
    EXPECT_NE(symbol, nullptr) << function << " is not exported by " << file;
    return reinterpret_cast<binding::LibraryFunction<Function>*>(symbol);
  }

  std::string WriteTempFile(const std::string& name, const std::string& contents) {
    std::string path = env_->JoinPath(folder_, name);
    EXPECT_TRUE(env_->WriteFile(path, contents, platform::FileAccess::kEveryone).ok());
    return path;
  }

  static std::string Fixture(const std::string& name) {
    return std::string(PELQUIN_SIM_FIXTURES) + "/" + name;
  }

  platform::Env* env_ = nullptr;
  std::string folder_;
  std::string state_folder_;
  std::map<std::string, std::unique_ptr<platform::DynamicLibrary>> libraries_;
};

// The signatures the stand-ins export.
using PortFn = int(int);
using FindFn = int();
using CardBufferFn = int(int, unsigned char*, int);
using ReadFn = int(int, unsigned char*, unsigned int*, unsigned char*, unsigned int*, int);
using ReadFpFn = int(int, unsigned char*, unsigned int*, unsigned char*, unsigned int*, unsigned char*,
                     unsigned int*, int);
using QorFindFn = int(int, int*, int);
using BeepFn = int(int, int, int);
using GetBmpFn = int(const char*, int);

}  // namespace pelquin::sim::testing
