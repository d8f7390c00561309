// A copy of the build's installed folder (the Pelquin executable and the
// stand-in reader libraries) in which one library lacks one function, for
// tests of what a missing library function does to the answers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/env.h"
#include "support/binding_test_support.h"
#include "support/service_process.h"

namespace pelquin::testing {

class InstallCopy {
 public:
  // Fills the folder: the copy of `logical_library` (for example
  // "sdtapi.dll") no longer exports `missing_function`; the other libraries
  // are copied unchanged, all but `left_out` (none when empty). Check with
  // ASSERT_NO_FATAL_FAILURE.
  void Make(const std::string& logical_library, const std::string& missing_function,
            const std::string& left_out = "") {
    platform::Env* env = platform::Env::Default();
    for (const char* library : {"sdtapi.dll", "QorIDCardAPI.dll", "USBRead.dll", "QorImage.dll",
                                "WltRS.dll", "ID_Fpr.dll", "ID_FprCap.dll"}) {
      if (library == left_out) continue;
      readerdll::testing::CopyStandIn(folder_.path(), library,
                                      library == logical_library ? missing_function : "");
    }
    std::string executable;
    ASSERT_TRUE(env->ReadFile(env->JoinPath(InstallDir(), "Pelquin"), &executable).ok());
    ASSERT_TRUE(env->WriteFile(env->JoinPath(folder_.path(), "Pelquin"), executable,
                               platform::FileAccess::kExecutable)
                    .ok());
  }

  // Puts a library that was left out in place after all.
  void AddLibrary(const std::string& logical_library) {
    readerdll::testing::CopyStandIn(folder_.path(), logical_library);
  }

  const std::string& path() const { return folder_.path(); }

 private:
  readerdll::testing::TempFolder folder_;
};

}  // namespace pelquin::testing
