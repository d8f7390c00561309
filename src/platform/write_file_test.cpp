#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#endif

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::OnWindows;
using pelquin::testing::ScratchFolder;
using std::filesystem::perms;

perms PermissionsOf(const std::string& path) { return std::filesystem::status(path).permissions(); }

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OnWindows()) GTEST_SKIP() << "Windows files carry access lists, not permission bits";
  }
  Env* env_ = Env::Default();
  ScratchFolder folder_;
};

TEST_F(WriteFileTest, AccessBecomesThePermissions) {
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
  std::filesystem::permissions(
      path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  ASSERT_TRUE(env_->WriteFile(path, "key", FileAccess::kOwnerOnly).ok());
  EXPECT_EQ(PermissionsOf(path) & (perms::group_all | perms::others_all), perms::none);
  std::string contents;
  ASSERT_TRUE(env_->ReadFile(path, &contents).ok());
  EXPECT_EQ(contents, "key");
}

#ifdef _WIN32
// Who may use a file, from its access list: the users allowed in, and
// whether the folder's inheritable entries were kept out.
struct AccessList {
  bool protected_from_folder = false;
  std::vector<std::vector<unsigned char>> allowed;  // the SIDs, as bytes
  bool others_denied = true;
};

std::vector<unsigned char> SidBytes(PSID sid) {
  auto* bytes = static_cast<unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

AccessList AccessListOf(const std::string& path) {
  AccessList list;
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
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
      list.allowed.push_back(SidBytes(&allowed->SidStart));
    }
  }
  LocalFree(descriptor);
  return list;
}

std::vector<unsigned char> CurrentUser() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  return SidBytes(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

class WindowsWriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
#endif

}  // namespace
}  // namespace pelquin::platform
