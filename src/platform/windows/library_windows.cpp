// Dynamic libraries: the executable's folder first, then the system's
// search order as LoadLibraryW has it, less the working directory.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/env_windows.h"
#include "platform/windows/error_windows.h"
#include "platform/windows/text_windows.h"

namespace pelquin::platform {

namespace {

class WindowsLibrary : public DynamicLibrary {
 public:
  WindowsLibrary(HMODULE module, std::string file) : module_(module), file_(std::move(file)) {}
  ~WindowsLibrary() override { FreeLibrary(module_); }
  void* Symbol(const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }
  const std::string& FileName() const override { return file_; }

 private:
  HMODULE module_;
  std::string file_;
};

std::string BaseName(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// LoadLibraryExW without the system's message box for a file that is no
// library (or one for another architecture): that is an error value here.
HMODULE Load(const std::wstring& file, DWORD flags) {
  DWORD old_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, flags);
  DWORD error = GetLastError();
  SetThreadErrorMode(old_mode, nullptr);
  SetLastError(error);
  return module;
}

// The Windows folder, then the absolute folders of PATH, in order.
std::vector<std::string> SearchPathFolders() {
  std::vector<std::string> folders;
  wchar_t windows[MAX_PATH];
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n > 0 && n < MAX_PATH) folders.push_back(Narrow(std::wstring_view(windows, n)));
  std::string path;
  if (!Env::Default()->GetVariable("PATH", &path)) return folders;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(start, end - start);
    start = end + 1;
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    bool absolute =
        (entry.size() >= 3 && entry[1] == ':' && (entry[2] == '\\' || entry[2] == '/')) ||
        (entry.size() >= 2 && (entry[0] == '\\' || entry[0] == '/') &&
         (entry[1] == '\\' || entry[1] == '/'));
    if (absolute) folders.push_back(entry);
  }
  return folders;
}

}  // namespace

Status WindowsEnv::OpenLibrary(const std::string& logical_name,
                               std::unique_ptr<DynamicLibrary>* library) {
  // An exact file: its own dependencies are looked for beside it first.
  auto open_file = [&](const std::string& path, const std::string& name) {
    HMODULE module = Load(Widen(path), LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return LastErrorStatus("LoadLibrary " + path);
    *library = std::make_unique<WindowsLibrary>(module, name);
    return Status::Ok();
  };
  if (logical_name.find_first_of("\\/") != std::string::npos) {
    std::string absolute;
    Status s = AbsolutePath(logical_name, &absolute);
    if (!s.ok()) return s;
    return open_file(absolute, BaseName(logical_name));
  }
  // Beside the executable: a file there that does not load is the error,
  // not a reason to take another copy from elsewhere.
  std::string folder;
  if (ExecutableFolder(&folder).ok()) {
    std::string beside = JoinPath(folder, logical_name);
    if (PathExists(beside, nullptr)) return open_file(beside, logical_name);
  }
  // Then the system's search order less the working directory (a library
  // dropped into a downloads folder must not be picked up): the system's
  // folders, where known libraries and side-by-side assemblies resolve
  // too...
  std::wstring name = Widen(logical_name);
  HMODULE module = Load(name, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module != nullptr) {
    *library = std::make_unique<WindowsLibrary>(module, logical_name);
    return Status::Ok();
  }
  DWORD not_found = GetLastError();
  if (not_found == ERROR_INVALID_PARAMETER) {
    // A Windows 7 without the update that brought the search flags: the
    // plain search, working directory and all.
    module = Load(name, 0);
    if (module == nullptr) return LastErrorStatus("LoadLibrary " + logical_name);
    *library = std::make_unique<WindowsLibrary>(module, logical_name);
    return Status::Ok();
  }
  // ...then the Windows folder and the folders of PATH, which the flags
  // leave out; relative entries would bring the working directory back.
  for (const std::string& dir : SearchPathFolders()) {
    std::string candidate = JoinPath(dir, logical_name);
    DWORD attributes = GetFileAttributesW(Widen(candidate).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    return open_file(candidate, logical_name);
  }
  return ErrorStatus(not_found, "LoadLibrary " + logical_name);
}

}  // namespace pelquin::platform
