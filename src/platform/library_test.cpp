#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::OnWindows;

// The copies of the probe library the build makes (see CMakeLists.txt).
constexpr int kBesideExecutable = 1;
constexpr int kOnSearchPath = 2;
constexpr int kElsewhereOnSearchPath = 3;

// Which copy of the probe library `library` is; -1 when it is none.
int ProbeCopy(DynamicLibrary& library) {
  auto copy = reinterpret_cast<int (*)()>(library.Symbol("PelquinProbeCopy"));
  return copy != nullptr ? copy() : -1;
}

class LibraryTest : public ::testing::Test {
 protected:
  std::string ExecutableFolder() {
    std::string folder;
    Status s = env_->ExecutableFolder(&folder);
    EXPECT_TRUE(s.ok()) << s.message;
    return folder;
  }

  Env* env_ = Env::Default();
};

TEST_F(LibraryTest, ExecutableFolderComesBeforeTheSearchPath) {
  std::unique_ptr<DynamicLibrary> library;
  Status s = env_->OpenLibrary("PelquinProbe.dll", &library);
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_EQ(ProbeCopy(*library), kBesideExecutable);
  EXPECT_EQ(library->FileName(), env_->LibraryFileName("PelquinProbe.dll"));
  EXPECT_EQ(library->Symbol("NoSuchFunction"), nullptr);
}

TEST_F(LibraryTest, SearchPathServesWhatTheExecutableFolderLacks) {
  std::unique_ptr<DynamicLibrary> library;
  Status s = env_->OpenLibrary("PelquinProbeElsewhere.dll", &library);
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_EQ(ProbeCopy(*library), kElsewhereOnSearchPath);
}

TEST_F(LibraryTest, NameWithSeparatorOpensThatFileOnly) {
  const std::string file = env_->LibraryFileName("PelquinProbe.dll");
  std::unique_ptr<DynamicLibrary> library;
  Status s = env_->OpenLibrary(
      env_->JoinPath(env_->JoinPath(ExecutableFolder(), "probe_search_path"), file), &library);
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_EQ(ProbeCopy(*library), kOnSearchPath);

  // A folder without the file: no search elsewhere.
  std::unique_ptr<DynamicLibrary> missing;
  pelquin::testing::ScratchFolder empty;
  EXPECT_FALSE(env_->OpenLibrary(empty.File(file), &missing).ok());
  EXPECT_EQ(missing, nullptr);
}

TEST_F(LibraryTest, UnopenableLibraryGivesAnError) {
  // Not a library at all, beside the executable where it is looked for first.
  const std::string broken =
      env_->JoinPath(ExecutableFolder(), env_->LibraryFileName("PelquinBrokenProbe.dll"));
  ASSERT_TRUE(env_->WriteFile(broken, "no library", FileAccess::kExecutable).ok());
  for (const char* name : {"PelquinBrokenProbe.dll", "PelquinNoSuchProbe.dll"}) {
    std::unique_ptr<DynamicLibrary> library;
    Status s = env_->OpenLibrary(name, &library);
    EXPECT_FALSE(s.ok()) << name;
    EXPECT_NE(s.message, "") << name;
    EXPECT_EQ(library, nullptr) << name;
  }
  env_->RemoveFile(broken);
}

TEST_F(LibraryTest, LogicalNamesMapToTheSystemsFileNames) {
  if (OnWindows()) GTEST_SKIP() << "Windows opens the logical (Windows) name itself";
  struct Case {
    const char* logical;
    const char* file;
  } cases[] = {
      {"sdtapi.dll", "libsdtapi.so"},
      {"QorIDCardAPI.DLL", "libQorIDCardAPI.so"},  // Windows names ignore case
      {"libfoo.so.1", "libfoo.so.1"},              // already a file name here
      {"notes.dll.txt", "notes.dll.txt"},
      {".dll", ".dll"},
  };
  for (const Case& c : cases) EXPECT_EQ(env_->LibraryFileName(c.logical), c.file) << c.logical;
}

}  // namespace
}  // namespace pelquin::platform
