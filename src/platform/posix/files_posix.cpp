// PosixEnv: files and folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/env_posix.h"

namespace pelquin::platform {

namespace {

// The permissions a file written with `access` is created with; the
// user's umask narrows them further, as for any file the user makes.
mode_t CreationMode(FileAccess access) {
  switch (access) {
    case FileAccess::kOwnerOnly: return 0600;
    case FileAccess::kEveryone: return 0666;
    case FileAccess::kExecutable: return 0777;
  }
  // Reached only by a value outside the enumeration, which gets the narrowest mode.
  return 0600;
}

// Owns the descriptor from construction and closes it on destruction. The size is the one seen at
// opening and does not follow later changes to the file.
class PosixRandomAccessFile : public RandomAccessFile {
 public:
  PosixRandomAccessFile(int fd, std::string path, uint64_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  ~PosixRandomAccessFile() override { close(fd_); }

  uint64_t Size() const override { return size_; }

  // Loops because pread may return fewer bytes than asked. Reaching the end of the file is no
  // error: 20 bytes asked at offset 90 of a 100-byte file give a string of 10 and an ok status. A
  // failure midway discards what was already read.
  Status Read(uint64_t offset, size_t n, std::string* out) const override {
    out->resize(n);
    size_t got = 0;
    while (got < n) {
      // pread leaves no shared file position: pieces can be read from any thread.
      ssize_t r = pread(fd_, out->data() + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        out->clear();
        return ErrnoStatus(errno, "read " + path_);
      }
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    out->resize(got);
    return Status::Ok();
  }

 private:
  int fd_;
  std::string path_;
  uint64_t size_;
};

}  // namespace

// False has two meanings, told apart by `error`: ok when nothing has that name, a failure when the
// system could not tell, for instance because a parent folder may not be searched. stat follows
// links, so a link to a missing target counts as missing.
bool PosixEnv::PathExists(const std::string& path, Status* error) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (error) *error = Status::Ok();
    return true;
  }
  if (error) *error = errno == ENOENT ? Status::Ok() : ErrnoStatus(errno, "stat " + path);
  return false;
}

Status PosixEnv::CreateFolders(const std::string& path) {
  if (path.empty()) return Status::Ok();
  std::string partial;
  size_t pos = 0;
  // Makes each leading part in turn. For "/a/b" the search starts at 1 and finds the slash at 2,
  // giving "/a"; the next search finds none, so the last part is the whole path and the loop ends.
  while (pos != std::string::npos) {
    size_t next = path.find('/', pos + 1);
    partial = path.substr(0, next);
    pos = next;
    if (partial.empty() || partial == "/") continue;
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      return ErrnoStatus(errno, "mkdir " + partial);
    }
  }
  // EEXIST was accepted above, but it is also what mkdir reports when a plain file has the name,
  // so the result is checked here.
  return IsFolder(path) ? Status::Ok() : ErrnoStatus(ENOTDIR, "mkdir " + path);
}

Status PosixEnv::CreatePrivateFolder(const std::string& path) {
  if (IsFolder(path)) return Status::Ok();
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // Only the last folder is made with mode 0700; missing parents get the ordinary mode that
    // CreateFolders uses.
    Status s = CreateFolders(path.substr(0, slash));
    if (!s.ok()) return s;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoStatus(errno, "mkdir " + path);
  return IsFolder(path) ? Status::Ok() : ErrnoStatus(ENOTDIR, "mkdir " + path);
}

// A mode of 0644 becomes 0600, and 0755 becomes 0700.
Status PosixEnv::RestrictToOwner(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return ErrnoStatus(errno, "stat " + path);
  // The owner keeps what the owner had; group and others lose everything.
  if (chmod(path.c_str(), st.st_mode & S_IRWXU) != 0) return ErrnoStatus(errno, "chmod " + path);
  return Status::Ok();
}

bool PosixEnv::IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status PosixEnv::FileModifiedTime(const std::string& path, int64_t* seconds) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return ErrnoStatus(errno, "stat " + path);
  *seconds = st.st_mtime;
  return Status::Ok();
}

Status PosixEnv::ReadFile(const std::string& path, std::string* contents) {
  contents->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno, "open " + path);
  struct stat st {};
  // With the size unknown, the string starts empty and everything arrives through the small
  // buffer.
  if (fstat(fd, &st) != 0) st.st_size = 0;
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return ErrnoStatus(EISDIR, "read " + path);
  }
  // Straight into the string, sized from the file. What lies beyond that
  // size (a file that grows meanwhile, or one that reports no size, as
  // /proc's do) is read through a small buffer and appended: growing the
  // string by a fixed step would zero and copy far more than the file holds.
  size_t filled = 0;
  contents->resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
  char beyond[16384];
  // A 10-byte file fills the string in the first read; `filled` then equals the size, so the next
  // read goes to `beyond` and returns 0, the end. Each append grows the string along with
  // `filled`, so later reads keep using the buffer.
  for (;;) {
    const bool into_string = filled < contents->size();
    char* target = into_string ? contents->data() + filled : beyond;
    size_t room = into_string ? contents->size() - filled : sizeof beyond;
    ssize_t n = read(fd, target, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may change errno.
      int e = errno;
      close(fd);
      contents->clear();
      return ErrnoStatus(e, "read " + path);
    }
    if (n == 0) break;
    if (!into_string) contents->append(beyond, static_cast<size_t>(n));
    filled += static_cast<size_t>(n);
  }
  // Drops the unfilled tail if the file turned out shorter than its reported size.
  contents->resize(filled);
  close(fd);
  return Status::Ok();
}

// On success the descriptor belongs to the new object; on a failure after opening it is closed
// here and `file` is not set.
Status PosixEnv::NewRandomAccessFile(const std::string& path,
                                     std::unique_ptr<RandomAccessFile>* file) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno, "open " + path);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    return ErrnoStatus(e, "open " + path);
  }
  *file = std::make_unique<PosixRandomAccessFile>(fd, path, static_cast<uint64_t>(st.st_size));
  return Status::Ok();
}

// One write may take only part of the data, so the written part is cut off the front and the rest
// tried again. The descriptor stays open for the caller to close, on failure too.
Status PosixEnv::WriteAll(int fd, std::string_view contents, const std::string& path) {
  while (!contents.empty()) {
    ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus(errno, "write " + path);
    contents.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

Status PosixEnv::WriteFile(const std::string& path, std::string_view contents, FileAccess access) {
  // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link, so the
  // link's target is not truncated. The mode passed here applies only if the file is created,
  // hence the fchmod below for one that already exists.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                CreationMode(access));
  if (fd < 0 && errno == ELOOP) return ErrnoStatus(ELOOP, "open " + path + " (a symbolic link)");
  if (fd < 0) return ErrnoStatus(errno, "open " + path);
  // Before anything is written: a key must not land in an older file
  // that others may read.
  if (access == FileAccess::kOwnerOnly && fchmod(fd, CreationMode(access)) != 0) {
    int e = errno;
    close(fd);
    return ErrnoStatus(e, "chmod " + path);
  }
  Status s = WriteAll(fd, contents, path);
  // Some file systems report a failed write only at close, so its result counts, unless an earlier
  // error is already held.
  if (close(fd) != 0 && s.ok()) s = ErrnoStatus(errno, "close " + path);
  return s;
}

// The temporary file lies beside the target ("a.json.tmp42" for "a.json" in process 42), which
// keeps both on one file system, as rename needs. The rename swaps the name in one step: a reader
// opening the path finds the old contents or the complete new ones.
Status PosixEnv::WriteFileAtomically(const std::string& path, std::string_view contents) {
  std::string temp = path + ".tmp" + std::to_string(getpid());
  Status s = WriteFile(temp, contents, FileAccess::kEveryone);
  if (!s.ok()) {
    unlink(temp.c_str());
    return s;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    Status r = ErrnoStatus(errno, "rename " + path);
    unlink(temp.c_str());
    return r;
  }
  return Status::Ok();
}

// O_APPEND moves to the end of the file at each write, even if another process has added to it
// meanwhile. `size_after` may be null and is set only on success, to 0 if the size cannot be read.
Status PosixEnv::AppendToFile(const std::string& path, std::string_view text,
                              int64_t* size_after) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoStatus(errno, "open " + path);
  Status s = WriteAll(fd, text, path);
  if (s.ok() && size_after) {
    struct stat st;
    *size_after = fstat(fd, &st) == 0 ? st.st_size : 0;
  }
  close(fd);
  return s;
}

Status PosixEnv::RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return ErrnoStatus(errno, "remove " + path);
  return Status::Ok();
}

// An existing file at `to` is replaced.
Status PosixEnv::RenameFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return ErrnoStatus(errno, "rename " + from);
  return Status::Ok();
}

// A folder that cannot be opened gives the same empty list as an empty one. The names come in the
// order the system returns them, unsorted.
std::vector<std::string> PosixEnv::ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

Status PosixEnv::MakeTempFolder(const std::string& prefix, std::string* folder) {
  std::string base;
  if (!GetVariable("TMPDIR", &base) || base.empty()) base = "/tmp";
  std::string pattern = JoinPath(base, prefix + "XXXXXX");
  // mkdtemp replaces the six X characters in place, so it needs the string's own buffer, and
  // creates the folder with mode 0700.
  if (mkdtemp(pattern.data()) == nullptr) return ErrnoStatus(errno, "mkdtemp " + pattern);
  *folder = pattern;
  return Status::Ok();
}

}  // namespace pelquin::platform
