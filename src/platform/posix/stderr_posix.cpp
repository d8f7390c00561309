// PosixEnv: the standard streams (the original standard error, kept when
// the crash log takes its place, and standard output).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>

#include "platform/posix/env_posix.h"

namespace pelquin::platform {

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

}  // namespace

PosixEnv::PosixEnv() {
  // Without a standard error of its own the process has no original one:
  // its few messages go to whatever standard error becomes (the crash log,
  // once redirected), and its log to the log file alone.
  if (OpenClosedStandardStreams()) {
    original_stderr_ = -1;
    return;
  }
  int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  original_stderr_ = copy >= 0 ? copy : STDERR_FILENO;
}

Status PosixEnv::RedirectStderrToFile(const std::string& path) {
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

void PosixEnv::WriteOriginalStderr(std::string_view text) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  WriteAll(original_stderr_ >= 0 ? original_stderr_ : STDERR_FILENO, text, "stderr");
}

Status PosixEnv::WriteOriginalStderrWithin(std::string_view text, int timeout_ms,
                                           size_t* written) {
  *written = 0;
  if (original_stderr_ < 0) return Status::Error(EBADF, "no standard error of its own");
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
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

bool PosixEnv::OriginalStderrIsTerminalOrJournal() {
  if (isatty(original_stderr_)) return true;
  // systemd names the stream it connected as "device:inode".
  std::string journal;
  if (!GetVariable("JOURNAL_STREAM", &journal)) return false;
  struct stat st;
  if (fstat(original_stderr_, &st) != 0) return false;
  return journal == std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

void PosixEnv::WriteStdout(std::string_view text) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  WriteAll(STDOUT_FILENO, text, "stdout");
}

}  // namespace pelquin::platform
