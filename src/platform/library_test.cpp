#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::OnWindows;
using pelquin::testing::ScopedVariable;
using pelquin::testing::ScratchFolder;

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
  void SetUp() override {
    // Windows has no run path: PATH, the last place LoadLibraryW looks, is
    // where the tests put the folder.
    if (OnWindows()) {
      std::string path;
      env_->GetVariable("PATH", &path);
      path_.emplace("PATH", env_->JoinPath(ExecutableFolder(), "probe_search_path") + ";" + path);
    }
  }

  std::string ExecutableFolder() {
    std::string folder;
    Status s = env_->ExecutableFolder(&folder);
    EXPECT_TRUE(s.ok()) << s.message;
    return folder;
  }

  Env* env_ = Env::Default();
  std::optional<ScopedVariable> path_;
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
  ScratchFolder empty;
  EXPECT_FALSE(env_->OpenLibrary(empty.File(file), &missing).ok());
  EXPECT_EQ(missing, nullptr);
}

// A library dropped into the working directory (a downloads folder, say)
// is never picked up.
TEST_F(LibraryTest, WorkingDirectoryIsNotSearched) {
  const std::string file = env_->LibraryFileName("PelquinProbeInWorkingFolder.dll");
  const std::string source =
      env_->JoinPath(ExecutableFolder(), env_->LibraryFileName("PelquinProbe.dll"));
  std::string probe;
  ASSERT_TRUE(env_->ReadFile(source, &probe).ok());
  ScratchFolder folder;
  ASSERT_TRUE(env_->WriteFile(folder.File(file), probe, FileAccess::kExecutable).ok());
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  std::unique_ptr<DynamicLibrary> library;
  Status s = env_->OpenLibrary("PelquinProbeInWorkingFolder.dll", &library);
  std::filesystem::current_path(before);
  EXPECT_FALSE(s.ok()) << "opened from the working directory";
  library.reset();  // Windows removes no file that is loaded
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
