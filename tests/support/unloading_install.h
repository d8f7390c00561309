// Pelquin beside stand-in libraries built without "nodelete": freeing them
// unmaps their code, so a late call would crash the service, and their
// unload notes (PELQUIN_SIM_RECORD_UNLOAD) come when the service frees them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "support/program_run.h"

namespace pelquin::testing {

class UnloadingInstall {
 public:
  // `extra_files` of the build's installed folder are copied too.
  explicit UnloadingInstall(const std::vector<std::string>& extra_files = {}) {
    platform::Env* env = platform::Env::Default();
    EXPECT_TRUE(env->MakeTempFolder("pelquin-unloading-", &folder_).ok());
    const std::string standins = PELQUIN_UNLOADABLE_STANDINS;
    for (const std::string& name : env->ListFolder(standins)) Copy(standins, name);
    Copy(InstallDir(), "Pelquin");
    for (const std::string& name : extra_files) Copy(InstallDir(), name);
  }
  const std::string& folder() const { return folder_; }

 private:
  void Copy(const std::string& from, const std::string& name) {
    platform::Env* env = platform::Env::Default();
    std::string bytes;
    ASSERT_TRUE(env->ReadFile(env->JoinPath(from, name), &bytes).ok()) << name;
    ASSERT_TRUE(env->WriteFile(env->JoinPath(folder_, name), bytes, platform::FileAccess::kExecutable)
                    .ok())
        << name;
  }
  std::string folder_;
};

}  // namespace pelquin::testing
