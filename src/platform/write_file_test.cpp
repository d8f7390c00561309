/*
 * Checks that files and folders made through Env end up with the access asked for, both when they
 * are new and when something older already lies at the path. The file tests write through env_
 * into a ScratchFolder and then ask the system itself what came out: permission bits on Unix, the
 * access list on Windows. Each of the two fixtures skips its tests in SetUp where that kind of
 * access is not kept. One Unix test instead checks how standard error is matched against the
 * JOURNAL_STREAM variable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::OnWindows;
using pelquin::testing::ScratchFolder;
using std::filesystem::perms;

// Follows a symbolic link to its target. The result can also hold the set-id and sticky bits, so
// callers mask it before comparing.
perms PermissionsOf(const std::string& path) { return std::filesystem::status(path).permissions(); }

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running at all, so the bodies below need no
    // platform check of their own.
    if (OnWindows()) GTEST_SKIP() << "Windows files carry access lists, not permission bits";
  }
  Env* env_ = Env::Default();
  ScratchFolder folder_;
};

TEST_F(WriteFileTest, AccessBecomesThePermissions) {
  // Bits in neither set are left open on purpose: for kEveryone the group and others may or may
  // not read, since that can depend on the process's mask.
  struct Case {
    FileAccess access;
    perms required, forbidden;
  } cases[] = {
      {FileAccess::kOwnerOnly, perms::owner_read | perms::owner_write,
       perms::group_all | perms::others_all | perms::owner_exec},
      {FileAccess::kEveryone, perms::owner_read | perms::owner_write,
       perms::owner_exec | perms::group_exec | perms::others_exec},
      {FileAccess::kExecutable, perms::owner_all, perms::none},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new name for each case (file0, file1, file2), so that no case starts from the permissions
    // an earlier one left behind.
    const std::string path = folder_.File("file" + std::to_string(n++));
    ASSERT_TRUE(env_->WriteFile(path, "x", c.access).ok());
    perms got = PermissionsOf(path);
    EXPECT_EQ(got & c.required, c.required) << path;
    EXPECT_EQ(got & c.forbidden, perms::none) << path;
  }
}

TEST_F(WriteFileTest, KeyOverAnOlderFileIsForTheOwnerOnly) {
  const std::string path = folder_.File("server.key");
  ASSERT_TRUE(env_->WriteFile(path, "an older, longer file", FileAccess::kEveryone).ok());
  // Sets the wider bits outright, because a strict mask could have left the older file private
  // already, and the check below would then prove nothing.
  std::filesystem::permissions(
      path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  ASSERT_TRUE(env_->WriteFile(path, "key", FileAccess::kOwnerOnly).ok());
  EXPECT_EQ(PermissionsOf(path) & (perms::group_all | perms::others_all), perms::none);
  std::string contents;
  ASSERT_TRUE(env_->ReadFile(path, &contents).ok());
  // The new text is shorter than the old, so this also shows that the old contents are gone:
  // writing over them in place would leave "keyolder, longer file".
  EXPECT_EQ(contents, "key");
}

#ifndef _WIN32
TEST_F(WriteFileTest, ALinkAtThePathIsRefusedAndWhatItPointsAtKept) {
  // A link planted where a key is to go, pointing at a file of someone else.
  const std::string victim = folder_.File("precious");
  ASSERT_TRUE(env_->WriteFile(victim, "precious", FileAccess::kEveryone).ok());
  const std::string planted = folder_.File("pelquin-ca.key");
  std::filesystem::create_symlink(victim, planted);
  // Both kinds of access are tried, so the refusal cannot hang on the private case alone.
  for (FileAccess access : {FileAccess::kOwnerOnly, FileAccess::kEveryone}) {
    Status s = env_->WriteFile(planted, "key", access);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message.find("symbolic link"), std::string::npos) << s.message;
  }
  std::string contents;
  ASSERT_TRUE(env_->ReadFile(victim, &contents).ok());
  EXPECT_EQ(contents, "precious");
  // The link must still be a link: replacing it with a fresh file would also keep the target
  // intact, but it is not the refusal expected here.
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
}

TEST_F(WriteFileTest, PrivateFoldersAndRestrictingExistingOnes) {
  // Made private whatever the mask allows; the parents as usual.
  const std::string folder = folder_.File("parent/Morvenca");
  ASSERT_TRUE(env_->CreatePrivateFolder(folder).ok());
  // Masking with perms::all drops the set-group-id bit, which a new folder can inherit from its
  // parent on some systems and which is not under test.
  EXPECT_EQ(PermissionsOf(folder) & perms::all, perms::owner_all);
  EXPECT_TRUE(env_->CreatePrivateFolder(folder).ok()) << "an existing folder is fine";

  // An older folder and file, open to everyone, become the owner's alone.
  const std::string open_folder = folder_.File("open");
  ASSERT_TRUE(env_->CreateFolders(open_folder).ok());
  std::filesystem::permissions(open_folder, perms::owner_all | perms::group_read |
                                                perms::group_exec | perms::others_read |
                                                perms::others_exec);
  const std::string open_file = folder_.File("open/photo.jpg");
  ASSERT_TRUE(env_->WriteFile(open_file, "x", FileAccess::kEveryone).ok());
  std::filesystem::permissions(open_file, perms::owner_read | perms::owner_write |
                                              perms::group_read | perms::others_read);
  ASSERT_TRUE(env_->RestrictToOwner(open_folder).ok());
  // The file is still reachable after its folder was restricted, since the owner keeps the right
  // to enter it.
  ASSERT_TRUE(env_->RestrictToOwner(open_file).ok());
  EXPECT_EQ(PermissionsOf(open_folder) & perms::all, perms::owner_all);
  // The same call gives a folder 0700 but a file 0600: a folder needs the execute bit to be
  // entered, while a data file must not gain it.
  EXPECT_EQ(PermissionsOf(open_file) & perms::all, perms::owner_read | perms::owner_write);
  EXPECT_FALSE(env_->RestrictToOwner(folder_.File("missing")).ok());
  std::filesystem::remove_all(folder_.File("parent"));
  std::filesystem::remove_all(open_folder);
}

TEST_F(WriteFileTest, StandardErrorIsTheJournalOnlyWhenItsStreamIsNamed) {
  // The false answers expected below presume that standard error is no terminal.
  if (isatty(STDERR_FILENO)) GTEST_SKIP() << "standard error is a terminal here";
  struct stat st {};
  ASSERT_EQ(fstat(STDERR_FILENO, &st), 0);
  std::string saved;
  // The environment belongs to the whole process, so the variable's earlier state is remembered
  // and put back at the end, including whether it was set at all.
  const bool had = env_->GetVariable("JOURNAL_STREAM", &saved);
  env_->UnsetVariable("JOURNAL_STREAM");
  EXPECT_FALSE(env_->OriginalStderrIsTerminalOrJournal());
  env_->SetVariable("JOURNAL_STREAM", "1:2");
  EXPECT_FALSE(env_->OriginalStderrIsTerminalOrJournal()) << "another stream";
  // The variable names a stream as device and inode in decimal, joined by a colon. Taking both
  // from fstat makes it name the very stream that descriptor 2 is open on.
  env_->SetVariable("JOURNAL_STREAM", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
  EXPECT_TRUE(env_->OriginalStderrIsTerminalOrJournal());
  if (had) {
    env_->SetVariable("JOURNAL_STREAM", saved);
  } else {
    env_->UnsetVariable("JOURNAL_STREAM");
  }
}
#endif

#ifdef _WIN32
// Who may use a file, from its access list: the users allowed in, and
// whether the folder's inheritable entries were kept out.
struct AccessList {
  bool protected_from_folder = false;
  std::vector<std::vector<unsigned char>> allowed;  // the SIDs, as bytes
  bool others_denied = true;
};

// Copies the SID out, since it lives inside a descriptor or token buffer that its owner soon
// frees. A SID varies in length, so GetLengthSid is asked for it, and the SID must be a valid one.
std::vector<unsigned char> SidBytes(PSID sid) {
  auto* bytes = static_cast<unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

// Reads the list back from the system. On failure the expectation is recorded and an empty list
// returned, so a caller's comparison with the current user fails as well.
AccessList AccessListOf(const std::string& path) {
  AccessList list;
  // Each byte becomes one wide character, which suits plain ASCII paths only.
  std::wstring wide(path.begin(), path.end());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  if (descriptor == nullptr) return list;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  list.protected_from_folder = (control & SE_DACL_PROTECTED) != 0;
  // Allowing entries are collected in list order with duplicates kept, so comparing with a list of
  // one SID also proves that there is just one such entry. A null list yields no entries.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
      // The SID is stored inline in the entry, and SidStart is merely its first four bytes, hence
      // the address.
      list.allowed.push_back(SidBytes(&allowed->SidStart));
    }
  }
  // The list and its entries point into this block, so it may be freed only after the loop has
  // copied the SIDs.
  LocalFree(descriptor);
  return list;
}

std::vector<unsigned char> CurrentUser() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  // This first call is meant to fail: with no buffer it only reports the size needed, which
  // depends on the length of the user's SID.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  // The Sid pointer leads into buffer, so the bytes are copied before buffer goes away.
  return SidBytes(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

class WindowsWriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only Wine's ntdll.dll exports this name, and the library is already loaded in a Windows
    // process, so a module handle is enough.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
      GTEST_SKIP() << "Wine keeps no access lists on files: it maps them onto Unix permissions";
    }
  }
  Env* env_ = Env::Default();
  ScratchFolder folder_;
};

TEST_F(WindowsWriteFileTest, OwnerOnlyIsTheUserAloneOverAnyOlderFile) {
  const std::string path = folder_.File("server.key");
  ASSERT_TRUE(env_->WriteFile(path, "an older, longer file", FileAccess::kEveryone).ok());
  AccessList before = AccessListOf(path);
  // Makes sure the older file starts out with inherited entries, so that the protected flag seen
  // later must come from the second write.
  EXPECT_FALSE(before.protected_from_folder) << "an ordinary file takes the folder's entries";

  ASSERT_TRUE(env_->WriteFile(path, "key", FileAccess::kOwnerOnly).ok());
  AccessList after = AccessListOf(path);
  EXPECT_TRUE(after.protected_from_folder);
  EXPECT_EQ(after.allowed, std::vector<std::vector<unsigned char>>{CurrentUser()});
  std::string contents;
  ASSERT_TRUE(env_->ReadFile(path, &contents).ok());
  EXPECT_EQ(contents, "key");

  // A new file is the user's alone from the start.
  const std::string fresh = folder_.File("fresh.key");
  ASSERT_TRUE(env_->WriteFile(fresh, "key", FileAccess::kOwnerOnly).ok());
  EXPECT_EQ(AccessListOf(fresh).allowed, std::vector<std::vector<unsigned char>>{CurrentUser()});
}

TEST_F(WindowsWriteFileTest, APrivateFolderPassesTheUserAloneOnToItsFiles) {
  const std::string folder = folder_.File("parent\\Morvenca");
  ASSERT_TRUE(env_->CreatePrivateFolder(folder).ok());
  AccessList list = AccessListOf(folder);
  EXPECT_TRUE(list.protected_from_folder);
  EXPECT_EQ(list.allowed, std::vector<std::vector<unsigned char>>{CurrentUser()});
  const std::string inside = folder + "\\photo.jpg";
  ASSERT_TRUE(env_->WriteFile(inside, "x", FileAccess::kEveryone).ok());
  // Though written for everyone, the file takes its entries from the folder, and the only one to
  // inherit is the user's.
  EXPECT_EQ(AccessListOf(inside).allowed, std::vector<std::vector<unsigned char>>{CurrentUser()});

  // An older folder open to the folder above it becomes the user's alone.
  const std::string open = folder_.File("open");
  ASSERT_TRUE(env_->CreateFolders(open).ok());
  // The starting point matters: the folder must still inherit here for RestrictToOwner to have
  // something to change.
  EXPECT_FALSE(AccessListOf(open).protected_from_folder);
  ASSERT_TRUE(env_->RestrictToOwner(open).ok());
  EXPECT_TRUE(AccessListOf(open).protected_from_folder);
  EXPECT_EQ(AccessListOf(open).allowed, std::vector<std::vector<unsigned char>>{CurrentUser()});
}
#endif

}  // namespace
}  // namespace pelquin::platform
