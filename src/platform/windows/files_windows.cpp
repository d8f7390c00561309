// Files and folders. Paths are UTF-8 in the interface and UTF-16 for the W
// calls; both separators are taken.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/windows/env_windows.h"
#include "platform/windows/error_windows.h"
#include "platform/windows/file_access_windows.h"
#include "platform/windows/text_windows.h"

namespace pelquin::platform {

namespace {

// Other processes may read, write, rename and remove a file while it is
// open here, as on POSIX systems.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

Status WriteAll(HANDLE file, std::string_view contents, const std::string& path) {
  while (!contents.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file, contents.data(), chunk, &n, nullptr)) {
      return LastErrorStatus("write " + path);
    }
    contents.remove_prefix(n);
  }
  return Status::Ok();
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the part of a full path that folders can be made in begins: after
// "C:\" or after "\\server\share\".
size_t RootLength(const std::wstring& full) {
  if (full.size() >= 3 && full[1] == L':' && IsSeparator(full[2])) return 3;
  if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
    size_t server_end = full.find_first_of(L"\\/", 2);
    if (server_end == std::wstring::npos) return full.size();
    size_t share_end = full.find_first_of(L"\\/", server_end + 1);
    return share_end == std::wstring::npos ? full.size() : share_end + 1;
  }
  return 0;
}

bool FolderExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class WindowsRandomAccessFile : public RandomAccessFile {
 public:
  WindowsRandomAccessFile(HANDLE file, std::string path, uint64_t size)
      : file_(file), path_(std::move(path)), size_(size) {}
  ~WindowsRandomAccessFile() override { CloseHandle(file_); }

  uint64_t Size() const override { return size_; }

  Status Read(uint64_t offset, size_t n, std::string* out) const override {
    out->resize(n);
    size_t got = 0;
    while (got < n) {
      // The offset goes with each read: pieces can be read from any thread.
      OVERLAPPED at{};
      uint64_t position = offset + got;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - got, 1u << 30));
      DWORD r = 0;
      if (!::ReadFile(file_, out->data() + got, chunk, &r, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        out->clear();
        return LastErrorStatus("read " + path_);
      }
      if (r == 0) break;
      got += r;
    }
    out->resize(got);
    return Status::Ok();
  }

 private:
  HANDLE file_;
  std::string path_;
  uint64_t size_;
};

}  // namespace

bool WindowsEnv::PathExists(const std::string& path, Status* error) {
  if (GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (error) *error = Status::Ok();
    return true;
  }
  DWORD e = GetLastError();
  bool missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
  if (error) *error = missing ? Status::Ok() : ErrorStatus(e, "GetFileAttributes " + path);
  return false;
}

Status WindowsEnv::CreateFolders(const std::string& path) {
  if (path.empty()) return Status::Ok();
  std::string absolute;
  Status s = AbsolutePath(path, &absolute);
  if (!s.ok()) return s;
  std::wstring full = Widen(absolute);
  size_t root = RootLength(full);
  while (full.size() > root && IsSeparator(full.back())) full.pop_back();
  for (size_t end = root; end <= full.size(); ++end) {
    if (end < full.size() && !IsSeparator(full[end])) continue;
    if (end == root) continue;
    std::wstring part = full.substr(0, end);
    if (!CreateDirectoryW(part.c_str(), nullptr)) {
      DWORD e = GetLastError();
      // Already there (as a folder: a file in the way is an error below).
      if (!FolderExists(part)) return ErrorStatus(e, "CreateDirectory " + Narrow(part));
    }
  }
  if (!FolderExists(full)) return ErrorStatus(ERROR_ALREADY_EXISTS, "CreateDirectory " + path);
  return Status::Ok();
}

Status WindowsEnv::CreatePrivateFolder(const std::string& path) {
  if (IsFolder(path)) return Status::Ok();
  std::string absolute;
  Status s = AbsolutePath(path, &absolute);
  if (!s.ok()) return s;
  std::wstring full = Widen(absolute);
  while (full.size() > RootLength(full) && IsSeparator(full.back())) full.pop_back();
  size_t last = full.find_last_of(L"\\/");
  if (last != std::wstring::npos && last > RootLength(full)) {
    s = CreateFolders(Narrow(full.substr(0, last)));
    if (!s.ok()) return s;
  }
  OwnerOnlyAccess owner_only;
  s = owner_only.Init(OwnerOnlyAccess::Inherit::kToContents);
  if (!s.ok()) return s;
  if (!CreateDirectoryW(full.c_str(), owner_only.attributes()) && !FolderExists(full)) {
    return LastErrorStatus("CreateDirectory " + path);
  }
  return FolderExists(full) ? Status::Ok()
                            : ErrorStatus(ERROR_ALREADY_EXISTS, "CreateDirectory " + path);
}

Status WindowsEnv::RestrictToOwner(const std::string& path) {
  OwnerOnlyAccess owner_only;
  Status s = owner_only.Init(IsFolder(path) ? OwnerOnlyAccess::Inherit::kToContents
                                            : OwnerOnlyAccess::Inherit::kNo);
  if (!s.ok()) return s;
  return owner_only.ApplyTo(path);
}

bool WindowsEnv::IsFolder(const std::string& path) { return FolderExists(Widen(path)); }

Status WindowsEnv::FileModifiedTime(const std::string& path, int64_t* seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    return LastErrorStatus("GetFileAttributesEx " + path);
  }
  int64_t steps =
      static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime);
  *seconds = (steps - kUnixEpochInFileTime) / 10000000;
  return Status::Ok();
}

Status WindowsEnv::ReadFile(const std::string& path, std::string* contents) {
  contents->clear();
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastErrorStatus("open " + path);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) size.QuadPart = 0;
  // Straight into the string, sized from the file. What lies beyond that
  // size (a file that grows meanwhile) is read through a small buffer and
  // appended: growing the string by a fixed step would zero and copy far
  // more than the file holds.
  size_t filled = 0;
  contents->resize(static_cast<size_t>(size.QuadPart));
  char beyond[16384];
  for (;;) {
    const bool into_string = filled < contents->size();
    char* target = into_string ? contents->data() + filled : beyond;
    DWORD chunk = into_string
                      ? static_cast<DWORD>(std::min<size_t>(contents->size() - filled, 1u << 30))
                      : static_cast<DWORD>(sizeof beyond);
    DWORD n = 0;
    if (!::ReadFile(file.get(), target, chunk, &n, nullptr)) {
      contents->clear();
      return LastErrorStatus("read " + path);
    }
    if (n == 0) break;
    if (!into_string) contents->append(beyond, n);
    filled += n;
  }
  contents->resize(filled);
  return Status::Ok();
}

Status WindowsEnv::NewRandomAccessFile(const std::string& path,
                                       std::unique_ptr<RandomAccessFile>* file) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
  Handle opened(CreateFileW(Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!opened.valid()) return LastErrorStatus("open " + path);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(opened.get(), &size)) return LastErrorStatus("open " + path);
  *file = std::make_unique<WindowsRandomAccessFile>(opened.release(), path,
                                                    static_cast<uint64_t>(size.QuadPart));
  return Status::Ok();
}

Status WindowsEnv::WriteFile(const std::string& path, std::string_view contents,
                             FileAccess access) {
  // kEveryone and kExecutable: what the folder passes on, as for any file
  // the user makes (Windows has no mark for "runnable").
  OwnerOnlyAccess owner_only;
  const bool private_file = access == FileAccess::kOwnerOnly;
  if (private_file) {
    Status s = owner_only.Init();
    if (!s.ok()) return s;
  }
  // Opened as it stands, a link as the link itself, and not truncated yet:
  // a link (or other reparse point) planted at the path is refused before
  // anything happens to what it points at.
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE | (private_file ? WRITE_DAC : 0),
                          kShareAll, private_file ? owner_only.attributes() : nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
  if (!file.valid()) return LastErrorStatus("open " + path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return LastErrorStatus("open " + path);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return ErrorStatus(ERROR_CANT_ACCESS_FILE, "open " + path + " (a symbolic link)");
  }
  // Before anything is written: a key must not land in an older file that
  // others may read.
  if (private_file) {
    Status s = owner_only.Apply(file.get(), path);
    if (!s.ok()) return s;
  }
  if (!SetEndOfFile(file.get())) return LastErrorStatus("truncate " + path);
  Status s = WriteAll(file.get(), contents, path);
  if (!CloseHandle(file.release()) && s.ok()) s = LastErrorStatus("close " + path);
  return s;
}

Status WindowsEnv::WriteFileAtomically(const std::string& path, std::string_view contents) {
  static std::atomic<unsigned> counter{0};
  const std::string temp = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(counter.fetch_add(1));
  Status s = WriteFile(temp, contents, FileAccess::kEveryone);
  if (!s.ok()) {
    DeleteFileW(Widen(temp).c_str());
    return s;
  }
  const std::wstring from = Widen(temp), to = Widen(path);
  // A reader that opened the old file without sharing its removal (any
  // program but this one may) holds up the replacement for as long as it
  // reads: a few tries before giving up.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Status::Ok();
    }
    DWORD e = GetLastError();
    bool held = e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION;
    if (!held || attempt == 50) {
      Status r = ErrorStatus(e, "rename " + path);
      DeleteFileW(from.c_str());
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Status WindowsEnv::AppendToFile(const std::string& path, std::string_view text,
                                int64_t* size_after) {
  // Append-only access: the system puts every write at the end of the file
  // as it is then, also with other processes appending.
  Handle file(CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastErrorStatus("open " + path);
  Status s = WriteAll(file.get(), text, path);
  if (s.ok() && size_after) {
    LARGE_INTEGER size{};
    *size_after = GetFileSizeEx(file.get(), &size) ? size.QuadPart : 0;
  }
  return s;
}

Status WindowsEnv::RemoveFile(const std::string& path) {
  if (!DeleteFileW(Widen(path).c_str())) return LastErrorStatus("remove " + path);
  return Status::Ok();
}

Status WindowsEnv::RenameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return LastErrorStatus("rename " + from);
  }
  return Status::Ok();
}

std::vector<std::string> WindowsEnv::ListFolder(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  std::wstring pattern = Widen(path);
  if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += L'\\';
  pattern += L'*';
  HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

Status WindowsEnv::MakeTempFolder(const std::string& prefix, std::string* folder) {
  wchar_t base[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, base);
  if (n == 0 || n > MAX_PATH + 1) return LastErrorStatus("GetTempPath");
  static std::atomic<uint64_t> counter{0};
  uint64_t seed = static_cast<uint64_t>(GetCurrentProcessId()) << 32 ^ GetTickCount64();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // splitmix64 of the seed and a counter: names that differ between
    // processes and calls; CreateDirectory tells when one is taken anyway.
    uint64_t x = seed + 0x9E3779B97F4A7C15ULL * (counter.fetch_add(1) + 1);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    std::string suffix;
    for (int i = 0; i < 6; ++i, x /= 36) suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[x % 36];
    std::string candidate = Narrow(base) + prefix + suffix;
    if (CreateDirectoryW(Widen(candidate).c_str(), nullptr)) {
      *folder = candidate;
      return Status::Ok();
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return LastErrorStatus("CreateDirectory " + candidate);
  }
  return ErrorStatus(ERROR_ALREADY_EXISTS, "MakeTempFolder " + prefix);
}

}  // namespace pelquin::platform
