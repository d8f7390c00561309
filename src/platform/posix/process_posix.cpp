// PosixEnv: listing, starting and ending processes.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/env_posix.h"

namespace pelquin::platform {

namespace {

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
      // The group first: a helper the program started may hold its output.
      ::kill(-pid_, SIGKILL);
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

// The start of a file in /proc, up to 4 KB, in one read: the process list
// needs only argv[0] from "cmdline" and the 16 bytes of "comm", and at
// start-up it reads these files of every process on the machine, so a
// second read to see the end of the file would nearly double its system
// calls. Empty on failure.
std::string ReadProcFileStart(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[4096];
  ssize_t n;
  do {
    n = read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

Status PosixEnv::ListProcesses(std::vector<ProcessInfo>* processes) {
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
    std::string cmdline = ReadProcFileStart(base + "/cmdline");
    std::string name = BaseName(std::string(cmdline.c_str()));
    if (name.empty()) {
      name = ReadProcFileStart(base + "/comm");
      while (!name.empty() && name.back() == '\n') name.pop_back();
    }
    if (name.empty()) continue;  // gone meanwhile, or a kernel thread
    processes->push_back({name, pid});
  }
  closedir(proc);
  return Status::Ok();
}

Status PosixEnv::StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                              std::unique_ptr<ChildProcess>* child) {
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
    // A group of its own, so that Kill reaches whatever it starts.
    setpgid(0, 0);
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
  // Also here, so that the group exists whichever of the two runs first.
  setpgid(pid, pid);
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

Status PosixEnv::StartDetached(const std::vector<std::string>& argv) {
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

}  // namespace pelquin::platform
