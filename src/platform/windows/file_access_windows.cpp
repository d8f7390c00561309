/*
 * Builds an access list that names only the current user and puts it on files and folders. Init
 * takes the user's SID from the process token and fills the list, the descriptor and the
 * attributes in that order, each step pointing at the one before. So Init must succeed before
 * anything else is used, and the object must stay where it is, since a copy's pointers would still
 * lead into the original.
 */
#include "platform/windows/file_access_windows.h"

#include <aclapi.h>

#include "platform/windows/error_windows.h"
#include "platform/windows/text_windows.h"

namespace pelquin::platform {

Status OwnerOnlyAccess::Init(Inherit inherit) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return LastErrorStatus("OpenProcessToken");
  }
  DWORD size = 0;
  // Meant to fail: with no buffer it only reports the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  user_.resize(size);
  BOOL got = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
  // The error is read before CloseHandle, which could replace it.
  Status s = got ? Status::Ok() : LastErrorStatus("GetTokenInformation");
  CloseHandle(token);
  if (!s.ok()) return s;
  PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

  // One entry: everything for the user. No entry for anyone else, and the
  // list is protected, so the folder's inheritable entries stay out.
  DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
  // The entry's struct already counts the SID's first four bytes, hence the DWORD taken off: a
  // 28-byte SID gives 8 + 12 - 4 + 28 = 44.
  acl_.resize(acl_size);
  PACL acl = reinterpret_cast<PACL>(acl_.data());
  if (!InitializeAcl(acl, acl_size, ACL_REVISION)) return LastErrorStatus("InitializeAcl");
  const DWORD flags =
      inherit == Inherit::kToContents ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
  if (!AddAccessAllowedAceEx(acl, ACL_REVISION, flags, FILE_ALL_ACCESS, user)) {
    return LastErrorStatus("AddAccessAllowedAce");
  }
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return LastErrorStatus("security descriptor");
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  // Child processes do not inherit a handle opened with these attributes.
  attributes_.bInheritHandle = FALSE;
  return Status::Ok();
}

Status OwnerOnlyAccess::Apply(HANDLE file, const std::string& path) {
  // This call returns its error code directly, so the thread's last error is not consulted.
  DWORD error = SetSecurityInfo(file, SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, reinterpret_cast<PACL>(acl_.data()), nullptr);
  if (error != ERROR_SUCCESS) return ErrorStatus(error, "set the access list of " + path);
  return Status::Ok();
}

Status OwnerOnlyAccess::ApplyTo(const std::string& path) {
  std::wstring wide = Widen(path);
  DWORD error = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, reinterpret_cast<PACL>(acl_.data()), nullptr);
  if (error != ERROR_SUCCESS) return ErrorStatus(error, "set the access list of " + path);
  return Status::Ok();
}

}  // namespace pelquin::platform
