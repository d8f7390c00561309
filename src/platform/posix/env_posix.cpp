// The POSIX (Linux) implementation of the operating-system layer.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/env.h"
#include "platform/text_lengths.h"
#include "platform/executable_names.h"
#include "platform/posix/crash_report_posix.h"
#include "platform/posix/usb_watch_posix.h"
#include "platform/privileges.h"

namespace pelquin::platform {

const char* const kExecutableSuffix = "";

bool RunningAsAdministrator() { return geteuid() == 0; }

namespace {

// A process started with one of its standard streams closed would hand that
// descriptor number to the next file or socket it opens, and whatever is
// written to the stream would land there. Each closed one is opened on the
// null device instead. Returns whether standard error was closed.
bool OpenClosedStandardStreams() {
  bool stderr_closed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDERR_FILENO) stderr_closed = true;
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  return stderr_closed;
}

// Closes the descriptors from `first` to `last`, both included.
void CloseDescriptors(unsigned first, unsigned last) {
  if (first > last) return;
  if (close_range(first, last, 0) == 0) return;
  long open_max = sysconf(_SC_OPEN_MAX);
  unsigned end = open_max > 0 ? static_cast<unsigned>(open_max) : 1024;
  for (unsigned fd = first; fd <= last && fd < end; ++fd) close(static_cast<int>(fd));
}

// In a forked child before exec: a started program must not keep the
// service's listening sockets, connections or files open (a listening
// socket held by a child keeps its port taken after the service stops it).
// `keep` (when 3 or more) stays open.
void CloseInheritedFiles(int keep = -1) {
  if (keep < 3) {
    CloseDescriptors(3, ~0U);
    return;
  }
  CloseDescriptors(3, static_cast<unsigned>(keep) - 1);
  CloseDescriptors(static_cast<unsigned>(keep) + 1, ~0U);
}

// In a forked child before exec: the started program begins with the
// default signal state, whatever the service blocked or ignored.
void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
}

// The permissions a file written with `access` is created with; the
// user's umask narrows them further, as for any file the user makes.
mode_t CreationMode(FileAccess access) {
  switch (access) {
    case FileAccess::kOwnerOnly: return 0600;
    case FileAccess::kEveryone: return 0666;
    case FileAccess::kExecutable: return 0777;
  }
  return 0600;
}

Status ErrnoStatus(int error, const std::string& context) {
  std::string text = context.empty() ? std::strerror(error) : context + ": " + std::strerror(error);
  return Status::Error(error == 0 ? -1 : error, std::move(text));
}

class PosixLibrary : public DynamicLibrary {
 public:
  PosixLibrary(void* handle, std::string file) : handle_(handle), file_(std::move(file)) {}
  ~PosixLibrary() override { dlclose(handle_); }
  void* Symbol(const char* name) override { return dlsym(handle_, name); }
  const std::string& FileName() const override { return file_; }

 private:
  void* handle_;
  std::string file_;
};

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  ~PosixChild() override {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    Kill();
  }
  Status Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(in_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return ErrnoStatus(errno, "write");
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return Status::Ok();
  }
  Status Read(std::string* out, size_t max_bytes) override {
    out->resize(max_bytes);
    for (;;) {
      ssize_t n = ::read(out_, out->data(), max_bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out->clear();
        return ErrnoStatus(errno, "read");
      }
      out->resize(static_cast<size_t>(n));
      return Status::Ok();
    }
  }
  void Kill() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  void Terminate() override {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  bool Wait(int timeout_ms, int* exit_code) override {
    if (pid_ <= 0) return false;
    for (int waited = 0;; waited += 10) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        if (exit_code) {
          *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return true;
      }
      if (r < 0 || waited >= timeout_ms) return false;
      usleep(10000);
    }
  }
  int64_t Id() const override { return pid_; }
  Status Wait(int* exit_code) override {
    if (pid_ <= 0) return Status::Error(ECHILD, "the process has already ended");
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return ErrnoStatus(errno, "waitpid");
    }
    pid_ = -1;
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return Status::Ok();
  }

 private:
  pid_t pid_;
  int in_, out_;
};

// Reads a whole small file from /proc; empty on failure.
std::string ReadSmallFile(const std::string& path) {
  std::string data;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* IconvName(TextEncoding e) {
  switch (e) {
    case TextEncoding::kUtf8: return "UTF-8";
    case TextEncoding::kGbk: return "GBK";
    case TextEncoding::kUtf16Le: return "UTF-16LE";
  }
  return "UTF-8";
}

// The replacement for an input sequence that does not convert.
std::string Replacement(TextEncoding to) {
  switch (to) {
    case TextEncoding::kUtf8: return "\xEF\xBF\xBD";
    case TextEncoding::kGbk: return "?";
    case TextEncoding::kUtf16Le: return std::string("\xFD\xFF", 2);
  }
  return "?";
}

size_t InvalidUnitSize(TextEncoding from) { return from == TextEncoding::kUtf16Le ? 2 : 1; }

bool Between(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The length in bytes of the well-formed character `in` starts with, or 0
// when it starts with none (a stray or cut-off byte).
size_t WellFormedLength(const unsigned char* in, size_t left, TextEncoding from) {
  if (left == 0) return 0;
  switch (from) {
    case TextEncoding::kUtf8:
      return Utf8CharLength(in, left);
    case TextEncoding::kUtf16Le: {
      if (left < 2) return 0;
      if (!Between(in[1], 0xD8, 0xDF)) return 2;
      bool high_then_low = Between(in[1], 0xD8, 0xDB) && left >= 4 && Between(in[3], 0xDC, 0xDF);
      return high_then_low ? 4 : 0;
    }
    case TextEncoding::kGbk:
      return GbkCharLength(in, left);
  }
  return 0;
}

class PosixRandomAccessFile : public RandomAccessFile {
 public:
  PosixRandomAccessFile(int fd, std::string path, uint64_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  ~PosixRandomAccessFile() override { close(fd_); }

  uint64_t Size() const override { return size_; }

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

class PosixEnv : public Env {
 public:
  PosixEnv() {
    // Without a standard error of its own the process writes its log to
    // whatever standard error becomes (the crash log, once redirected).
    if (OpenClosedStandardStreams()) {
      original_stderr_ = STDERR_FILENO;
      return;
    }
    int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    original_stderr_ = copy >= 0 ? copy : STDERR_FILENO;
  }

  std::string DataFolder() override {
    // An empty variable counts as unset: it would make the data folder a
    // folder at the root of the file system.
    std::string base;
    if (GetVariable("APPDATA", &base) && !base.empty()) return JoinPath(base, "Morvenca");
    if (GetVariable("XDG_DATA_HOME", &base) && !base.empty()) return JoinPath(base, "Morvenca");
    std::string home;
    GetVariable("HOME", &home);
    return home + "/.local/share/Morvenca";
  }

  Status SetWorkingFolder(const std::string& folder) override {
    if (chdir(folder.c_str()) != 0) return ErrnoStatus(errno, "chdir " + folder);
    return Status::Ok();
  }

  Status ExecutableFolder(std::string* folder) override {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n < 0) return ErrnoStatus(errno, "readlink /proc/self/exe");
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    return Status::Ok();
  }

  Status AbsolutePath(const std::string& path, std::string* absolute) override {
    if (!path.empty() && path[0] == '/') {
      *absolute = path;
      return Status::Ok();
    }
    char buf[PATH_MAX + 1];
    if (getcwd(buf, sizeof buf) == nullptr) return ErrnoStatus(errno, "getcwd");
    std::string cwd(buf);
    *absolute = path.empty() || path == "." ? cwd : JoinPath(cwd, path);
    return Status::Ok();
  }

  char PathSeparator() const override { return '/'; }

  bool PathExists(const std::string& path, Status* error) override {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      if (error) *error = Status::Ok();
      return true;
    }
    if (error) *error = errno == ENOENT ? Status::Ok() : ErrnoStatus(errno, "stat " + path);
    return false;
  }

  Status CreateFolders(const std::string& path) override {
    if (path.empty()) return Status::Ok();
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
      size_t next = path.find('/', pos + 1);
      partial = path.substr(0, next);
      pos = next;
      if (partial.empty() || partial == "/") continue;
      if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
        return ErrnoStatus(errno, "mkdir " + partial);
      }
    }
    return IsFolder(path) ? Status::Ok() : ErrnoStatus(ENOTDIR, "mkdir " + path);
  }

  Status CreatePrivateFolder(const std::string& path) override {
    if (IsFolder(path)) return Status::Ok();
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      Status s = CreateFolders(path.substr(0, slash));
      if (!s.ok()) return s;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoStatus(errno, "mkdir " + path);
    return IsFolder(path) ? Status::Ok() : ErrnoStatus(ENOTDIR, "mkdir " + path);
  }

  Status RestrictToOwner(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return ErrnoStatus(errno, "stat " + path);
    // The owner keeps what the owner had; group and others lose everything.
    if (chmod(path.c_str(), st.st_mode & S_IRWXU) != 0) return ErrnoStatus(errno, "chmod " + path);
    return Status::Ok();
  }

  void RestrictNewFilesToOwner() override { umask(077); }

  bool IsFolder(const std::string& path) override {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  Status FileModifiedTime(const std::string& path, int64_t* seconds) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return ErrnoStatus(errno, "stat " + path);
    *seconds = st.st_mtime;
    return Status::Ok();
  }

  Status ReadFile(const std::string& path, std::string* contents) override {
    contents->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrnoStatus(errno, "open " + path);
    struct stat st {};
    if (fstat(fd, &st) != 0) st.st_size = 0;
    if (S_ISDIR(st.st_mode)) {
      close(fd);
      return ErrnoStatus(EISDIR, "read " + path);
    }
    // Straight into the string, sized from the file; a file that grows
    // meanwhile is read on in pieces.
    size_t filled = 0;
    contents->resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
    for (;;) {
      if (filled == contents->size()) contents->resize(filled + 65536);
      ssize_t n = read(fd, contents->data() + filled, contents->size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int e = errno;
        close(fd);
        contents->clear();
        return ErrnoStatus(e, "read " + path);
      }
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    contents->resize(filled);
    close(fd);
    return Status::Ok();
  }

  Status NewRandomAccessFile(const std::string& path,
                             std::unique_ptr<RandomAccessFile>* file) override {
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

  Status WriteAll(int fd, std::string_view contents, const std::string& path) {
    while (!contents.empty()) {
      ssize_t n = ::write(fd, contents.data(), contents.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ErrnoStatus(errno, "write " + path);
      contents.remove_prefix(static_cast<size_t>(n));
    }
    return Status::Ok();
  }

  Status WriteFile(const std::string& path, std::string_view contents, FileAccess access) override {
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
    if (close(fd) != 0 && s.ok()) s = ErrnoStatus(errno, "close " + path);
    return s;
  }

  Status WriteFileAtomically(const std::string& path, std::string_view contents) override {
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

  Status AppendToFile(const std::string& path, std::string_view text,
                      int64_t* size_after) override {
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

  Status RemoveFile(const std::string& path) override {
    if (unlink(path.c_str()) != 0) return ErrnoStatus(errno, "remove " + path);
    return Status::Ok();
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    if (rename(from.c_str(), to.c_str()) != 0) return ErrnoStatus(errno, "rename " + from);
    return Status::Ok();
  }

  std::vector<std::string> ListFolder(const std::string& path) override {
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

  bool GetVariable(const std::string& name, std::string* value) override {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return false;
    *value = v;
    return true;
  }

  void SetVariable(const std::string& name, const std::string& value) override {
    setenv(name.c_str(), value.c_str(), 1);
  }

  void UnsetVariable(const std::string& name) override { unsetenv(name.c_str()); }

  Status MakeTempFolder(const std::string& prefix, std::string* folder) override {
    std::string base;
    if (!GetVariable("TMPDIR", &base) || base.empty()) base = "/tmp";
    std::string pattern = JoinPath(base, prefix + "XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return ErrnoStatus(errno, "mkdtemp " + pattern);
    *folder = pattern;
    return Status::Ok();
  }

  Status RedirectStderrToFile(const std::string& path) override {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return ErrnoStatus(errno, "open " + path);
    if (fd == STDERR_FILENO) return Status::Ok();
    if (dup2(fd, STDERR_FILENO) < 0) {
      int e = errno;
      close(fd);
      return ErrnoStatus(e, "dup2");
    }
    close(fd);
    return Status::Ok();
  }

  void WriteOriginalStderr(std::string_view text) override {
    std::lock_guard<std::mutex> lock(write_mutex_);
    WriteAll(original_stderr_, text, "stderr");
  }

  Status WriteOriginalStderrWithin(std::string_view text, int timeout_ms,
                                   size_t* written) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    *written = 0;
    while (*written < text.size()) {
      int left_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         deadline - Clock::now())
                                         .count());
      pollfd p{original_stderr_, POLLOUT, 0};
      int ready = poll(&p, 1, left_ms > 0 ? left_ms : 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return ErrnoStatus(errno, "poll stderr");
      if (ready == 0) return Status::Ok();  // still full: the caller tries again later
      if (p.revents & (POLLERR | POLLNVAL)) return Status::Error(EPIPE, "stderr closed");
      // A pipe with room takes PIPE_BUF bytes without blocking.
      size_t chunk = std::min<size_t>(text.size() - *written, PIPE_BUF);
      ssize_t n;
      {
        std::lock_guard<std::mutex> lock(write_mutex_);
        n = ::write(original_stderr_, text.data() + *written, chunk);
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return ErrnoStatus(errno, "write stderr");
      *written += static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  bool OriginalStderrIsTerminalOrJournal() override {
    if (isatty(original_stderr_)) return true;
    // systemd names the stream it connected as "device:inode".
    std::string journal;
    if (!GetVariable("JOURNAL_STREAM", &journal)) return false;
    struct stat st;
    if (fstat(original_stderr_, &st) != 0) return false;
    return journal == std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }

  void WriteStdout(std::string_view text) override {
    std::lock_guard<std::mutex> lock(write_mutex_);
    WriteAll(STDOUT_FILENO, text, "stdout");
  }

  Status ListProcesses(std::vector<ProcessInfo>* processes) override {
    processes->clear();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return ErrnoStatus(errno, "opendir /proc");
    while (struct dirent* entry = readdir(proc)) {
      char* end = nullptr;
      long pid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
      std::string base = "/proc/" + std::string(entry->d_name);
      // The executable name: the file name of argv[0], which is not cut to
      // 15 characters as the kernel's comm field is.
      std::string cmdline = ReadSmallFile(base + "/cmdline");
      std::string name = BaseName(std::string(cmdline.c_str()));
      if (name.empty()) {
        name = ReadSmallFile(base + "/comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
      }
      if (name.empty()) continue;  // gone meanwhile, or a kernel thread
      processes->push_back({name, pid});
    }
    closedir(proc);
    return Status::Ok();
  }

  int64_t CurrentProcessId() override { return getpid(); }

  Status StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                      std::unique_ptr<ChildProcess>* child) override {
    if (argv.empty()) return Status::Error(EINVAL, "no program");
    int to_child[2], from_child[2], report[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return ErrnoStatus(errno, "pipe");
    if (pipe2(from_child, O_CLOEXEC) != 0) {
      int e = errno;
      close(to_child[0]);
      close(to_child[1]);
      return ErrnoStatus(e, "pipe");
    }
    // Why the program could not start comes back through this pipe; a
    // started program closes it (close-on-exec) with nothing written.
    if (pipe2(report, O_CLOEXEC) != 0) {
      int e = errno;
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
      return ErrnoStatus(e, "pipe");
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
      int e = errno;
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1], report[0], report[1]}) {
        close(fd);
      }
      return ErrnoStatus(e, "fork");
    }
    if (pid == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      int err_fd = options.stderr_file.empty()
                       ? open("/dev/null", O_WRONLY)
                       : open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
      ResetSignals();
      // What could not be used, and why: the working folder or the program.
      int failure[2] = {0, 0};
      if (!options.working_folder.empty() && chdir(options.working_folder.c_str()) != 0) {
        failure[0] = 1;
      } else {
        CloseInheritedFiles(report[1]);
        execv(args[0], args.data());
      }
      failure[1] = errno;
      ssize_t ignored = ::write(report[1], failure, sizeof failure);
      (void)ignored;
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    close(report[1]);
    // Waits only until the child has started the program (or failed to).
    int failure[2] = {0, 0};
    ssize_t n;
    do {
      n = ::read(report[0], failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
      close(to_child[1]);
      close(from_child[0]);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return ErrnoStatus(failure[1], failure[0] == 1 ? options.working_folder : argv[0]);
    }
    *child = std::make_unique<PosixChild>(pid, to_child[1], from_child[0]);
    return Status::Ok();
  }

  Status StartDetached(const std::vector<std::string>& argv) override {
    if (argv.empty()) return Status::Error(EINVAL, "no program");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Why the program could not start comes back through this pipe; a
    // started program closes it (close-on-exec) with nothing written.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return ErrnoStatus(errno, "pipe");
    // Double fork so that the program is never left as a zombie of ours:
    // the middle process ends at once and the program goes to init.
    pid_t pid = fork();
    if (pid < 0) {
      int e = errno;
      close(report[0]);
      close(report[1]);
      return ErrnoStatus(e, "fork");
    }
    if (pid == 0) {
      pid_t program = fork();
      if (program == 0) {
        setsid();
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
          dup2(null_fd, STDIN_FILENO);
          dup2(null_fd, STDOUT_FILENO);
          dup2(null_fd, STDERR_FILENO);
        }
        ResetSignals();
        CloseInheritedFiles(report[1]);
        execvp(args[0], args.data());
      } else if (program > 0) {
        _exit(0);
      }
      // The fork or the exec failed: say why.
      int e = errno;
      ssize_t ignored = ::write(report[1], &e, sizeof e);
      (void)ignored;
      _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int start_error = 0;
    ssize_t n;
    do {
      n = ::read(report[0], &start_error, sizeof start_error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof start_error)) return ErrnoStatus(start_error, argv[0]);
    return Status::Ok();
  }

  Status OpenDocument(const std::string& target) override {
    return StartDetached({"xdg-open", target});
  }

  // xdg-open picks the program the desktop has for the file's type, which
  // for a text file is its text editor.
  Status EditTextFile(const std::string& path) override {
    return StartDetached({"xdg-open", path});
  }

  Status WatchUsbDevices(UsbDeviceListener listener,
                         std::unique_ptr<UsbDeviceWatch>* watch) override {
    return StartUdevUsbWatch(std::move(listener), watch);
  }

  void BlockTerminationSignals() override {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A client that goes away mid-answer must not end the process.
    signal(SIGPIPE, SIG_IGN);
  }

  void InstallCrashReport() override { InstallPosixCrashReport(); }

  void WaitForTerminationSignal() override {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int signal_number = 0;
    while (sigwait(&set, &signal_number) != 0) {
    }
  }

  bool WaitForTerminationSignal(int timeout_ms) override {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    return sigtimedwait(&set, nullptr, &timeout) > 0;
  }

  std::string LibraryFileName(const std::string& logical_name) const override {
    std::string name = logical_name;
    const std::string suffix = ".dll";
    if (name.size() > suffix.size()) {
      std::string tail = name.substr(name.size() - suffix.size());
      for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (tail == suffix) name = "lib" + name.substr(0, name.size() - suffix.size()) + ".so";
    }
    return name;
  }

  Status OpenLibrary(const std::string& logical_name,
                     std::unique_ptr<DynamicLibrary>* library) override {
    if (logical_name.find('/') != std::string::npos) {
      if (void* handle = dlopen(logical_name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        *library = std::make_unique<PosixLibrary>(handle, BaseName(logical_name));
        return Status::Ok();
      }
      const char* e = dlerror();
      return Status::Error(ENOENT, e ? e : "dlopen failed");
    }
    std::string file = LibraryFileName(logical_name);
    std::string folder;
    std::string first_error;
    if (ExecutableFolder(&folder).ok()) {
      std::string beside = JoinPath(folder, file);
      if (PathExists(beside, nullptr)) {
        if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) {
          *library = std::make_unique<PosixLibrary>(handle, file);
          return Status::Ok();
        }
        const char* e = dlerror();
        first_error = e ? e : "dlopen failed";
        return Status::Error(ENOENT, first_error);
      }
    }
    if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      *library = std::make_unique<PosixLibrary>(handle, file);
      return Status::Ok();
    }
    const char* e = dlerror();
    return Status::Error(ENOENT, e ? e : "dlopen failed");
  }

  void ClearLastError() override { errno = 0; }
  int LastError() override { return errno; }
  std::string ErrorText(int error) override { return std::strerror(error); }
  bool IsIoPending(int error) override {
    // An operation still underway, or one that would have to wait.
    return error == EINPROGRESS || error == EAGAIN || error == EWOULDBLOCK;
  }

  // One converter per direction and thread, opened once: opening one costs
  // far more than most conversions, and a converter is not safe to share.
  static iconv_t Converter(TextEncoding from, TextEncoding to) {
    struct Cache {
      iconv_t cd[3][3];
      Cache() {
        for (auto& row : cd) {
          for (auto& c : row) c = reinterpret_cast<iconv_t>(-1);
        }
      }
      ~Cache() {
        for (auto& row : cd) {
          for (auto& c : row) {
            if (c != reinterpret_cast<iconv_t>(-1)) iconv_close(c);
          }
        }
      }
    };
    thread_local Cache cache;
    iconv_t& cd = cache.cd[static_cast<int>(from)][static_cast<int>(to)];
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(IconvName(to), IconvName(from));
    return cd;
  }

  LocalTime Now() override {
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    return {tm_now.tm_year + 1900, tm_now.tm_mon + 1, tm_now.tm_mday,
            tm_now.tm_hour,        tm_now.tm_min,     tm_now.tm_sec};
  }

  int64_t ThreadCpuMicros() override {
    struct timespec used;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return 0;
    return static_cast<int64_t>(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
  }

  std::string ConvertText(std::string_view input, TextEncoding from, TextEncoding to) override {
    std::string out;
    if (input.empty()) return out;
    // Converting is no system call of the caller's: its last error stays.
    struct KeepErrno {
      int saved = errno;
      ~KeepErrno() { errno = saved; }
    } keep_errno;
    iconv_t cd = Converter(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start for each text
    std::string buffer(input.size() * 4 + 16, '\0');
    char* in_ptr = const_cast<char*>(input.data());
    size_t in_left = input.size();
    while (in_left > 0) {
      char* out_ptr = buffer.data();
      size_t out_left = buffer.size();
      size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
      out.append(buffer.data(), buffer.size() - out_left);
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (cut off at the end): one replacement for a
        // character the target lacks, one for each unit of broken input.
        size_t whole =
            WellFormedLength(reinterpret_cast<const unsigned char*>(in_ptr), in_left, from);
        size_t skip = whole > 0 ? whole : std::min(in_left, InvalidUnitSize(from));
        in_ptr += skip;
        in_left -= skip;
        out += Replacement(to);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  int original_stderr_;
  std::mutex write_mutex_;
};

}  // namespace

Env* Env::Default() {
  static PosixEnv* env = new PosixEnv();
  return env;
}

}  // namespace pelquin::platform
