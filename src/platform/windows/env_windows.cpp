// The Windows implementation of the operating-system layer: folders,
// environment variables, the last error, time and text; Env::Default.
#include "platform/windows/env_windows.h"

#include <windows.h>

#include <shlobj.h>
#include <stdlib.h>

#include "platform/executable_names.h"
#include "platform/windows/error_windows.h"
#include "platform/windows/text_windows.h"
#include "platform/windows/usb_watch_windows.h"

namespace pelquin::platform {

const char* const kExecutableSuffix = ".exe";

namespace {

// The roaming application data folder as the shell knows it, for a process
// started without APPDATA in its environment.
std::string RoamingAppDataFolder() {
  wchar_t* folder = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) {
    result = Narrow(folder);
  }
  CoTaskMemFree(folder);
  return result;
}

}  // namespace

std::string WindowsEnv::DataFolder() {
  // An empty variable counts as unset: it would make the data folder a
  // folder of the working directory.
  std::string base;
  if (!GetVariable("APPDATA", &base) || base.empty()) base = RoamingAppDataFolder();
  return JoinPath(base, "Morvenca");
}

Status WindowsEnv::SetWorkingFolder(const std::string& folder) {
  if (!SetCurrentDirectoryW(Widen(folder).c_str())) return LastErrorStatus("SetCurrentDirectory");
  return Status::Ok();
}

Status WindowsEnv::ExecutableFolder(std::string* folder) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return LastErrorStatus("GetModuleFileName");
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);  // cut short: a longer path
  }
  size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return ErrorStatus(ERROR_BAD_PATHNAME, Narrow(path));
  // "C:\Pelquin.exe" lives in "C:\", not in "C:".
  if (separator == 2 && path[1] == L':') ++separator;
  *folder = Narrow(path.substr(0, separator));
  return Status::Ok();
}

Status WindowsEnv::AbsolutePath(const std::string& path, std::string* absolute) {
  std::wstring wide = Widen(path.empty() ? "." : path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return LastErrorStatus("GetFullPathName " + path);
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return LastErrorStatus("GetFullPathName " + path);
  full.resize(n);
  *absolute = Narrow(full);
  return Status::Ok();
}

bool WindowsEnv::GetVariable(const std::string& name, std::string* value) {
  std::wstring wide_name = Widen(name);
  std::wstring buffer(256, L'\0');
  for (;;) {
    SetLastError(0);
    DWORD n = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                      static_cast<DWORD>(buffer.size()));
    // 0 is an empty value too; only the error tells a missing one.
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);  // too small: n is the size needed
  }
  *value = Narrow(buffer);
  return true;
}

// The C runtime keeps a copy of the environment for getenv: it is set
// first (which also sets the process's), then the process's once more,
// since the runtime cannot hold an empty value (it removes the variable).
void WindowsEnv::SetVariable(const std::string& name, const std::string& value) {
  std::wstring wide_name = Widen(name), wide_value = Widen(value);
  _wputenv_s(wide_name.c_str(), wide_value.c_str());
  SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

void WindowsEnv::UnsetVariable(const std::string& name) {
  std::wstring wide_name = Widen(name);
  _wputenv_s(wide_name.c_str(), L"");
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
}

Status WindowsEnv::WatchUsbDevices(UsbDeviceListener listener,
                                   std::unique_ptr<UsbDeviceWatch>* watch) {
  return StartWindowsUsbWatch(std::move(listener), watch);
}

int64_t WindowsEnv::CurrentProcessId() { return GetCurrentProcessId(); }

void WindowsEnv::ClearLastError() { SetLastError(0); }
int WindowsEnv::LastError() { return static_cast<int>(GetLastError()); }
std::string WindowsEnv::ErrorText(int error) {
  return SystemErrorText(static_cast<unsigned long>(error));
}
bool WindowsEnv::IsIoPending(int error) { return error == ERROR_IO_PENDING; }

LocalTime WindowsEnv::Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

int64_t WindowsEnv::ThreadCpuMicros() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto steps = [](const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  return (steps(kernel) + steps(user)) / 10;  // 100-nanosecond steps
}

std::string WindowsEnv::ConvertText(std::string_view input, TextEncoding from, TextEncoding to) {
  return ConvertTextWindows(input, from, to);
}

Env* Env::Default() {
  static WindowsEnv* env = new WindowsEnv();
  return env;
}

}  // namespace pelquin::platform
