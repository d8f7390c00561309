// Test support for the platform layer's own tests: environment variables
// set for one test, a temporary folder, and waiting for a file that another
// process writes. Written against Env only, so that the same tests run
// against every implementation.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/env.h"

namespace pelquin::testing {

inline bool OnWindows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

// Sets (or, with nullopt, unsets) a variable for as long as it lives, then
// puts back what was there before.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)) {
    platform::Env* env = platform::Env::Default();
    std::string old;
    if (env->GetVariable(name_, &old)) old_ = old;
    if (value) {
      env->SetVariable(name_, *value);
    } else {
      env->UnsetVariable(name_);
    }
  }
  ~ScopedVariable() {
    platform::Env* env = platform::Env::Default();
    if (old_) {
      env->SetVariable(name_, *old_);
    } else {
      env->UnsetVariable(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh temporary folder whose files are removed with it (the empty
// folder stays: the platform layer removes files only).
class ScratchFolder {
 public:
  ScratchFolder() {
    platform::Status status = platform::Env::Default()->MakeTempFolder("platform-test", &path_);
    EXPECT_TRUE(status.ok()) << status.message;
  }
  ~ScratchFolder() {
    platform::Env* env = platform::Env::Default();
    for (const std::string& name : env->ListFolder(path_)) {
      env->RemoveFile(env->JoinPath(path_, name));
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const {
    return platform::Env::Default()->JoinPath(path_, name);
  }

 private:
  std::string path_;
};

// The contents of `path` once it exists, or nullopt after `timeout`. The
// writer must create it whole (write elsewhere, then rename).
inline std::optional<std::string> WaitForFile(
    const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  platform::Env* env = platform::Env::Default();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string contents;
    if (env->ReadFile(path, &contents).ok()) return contents;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace pelquin::testing
