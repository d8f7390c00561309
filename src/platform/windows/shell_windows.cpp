// The desktop's programs: the shell's opener for documents and addresses,
// Notepad for text files. Neither waits, neither goes through cmd.exe.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "platform/windows/env_windows.h"
#include "platform/windows/error_windows.h"
#include "platform/windows/text_windows.h"

namespace pelquin::platform {

Status WindowsEnv::OpenDocument(const std::string& target) {
  // Some openers are shell extensions reached through COM, which the
  // calling thread (any thread of the service) may not have set up.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::wstring file = Widen(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the call is done when it returns, also on a thread that ends
  // right after. FLAG_NO_UI: an error is a value here, not a message box.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  BOOL opened = ShellExecuteExW(&info);
  DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!opened) return ErrorStatus(error, "open " + target);
  return Status::Ok();
}

Status WindowsEnv::EditTextFile(const std::string& path) {
  // The system's own Notepad, by its full name: not a notepad.exe that
  // happens to lie in the working directory.
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return LastErrorStatus("GetSystemDirectory");
  return StartDetached({Narrow(system) + "\\notepad.exe", path});
}

}  // namespace pelquin::platform
