// PosixEnv: the folders, the environment variables, the thread's last
// system error and the clocks; the other concerns have their own files.
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/executable_names.h"
#include "platform/posix/env_posix.h"
#include "platform/posix/usb_watch_posix.h"
#include "platform/privileges.h"

namespace pelquin::platform {

const char* const kExecutableSuffix = "";

bool RunningAsAdministrator() { return geteuid() == 0; }

// The text is the context, a colon and the system's text, or the system's text alone when the
// context is empty. An error of 0 is stored as -1, so the status still carries a nonzero code.
Status ErrnoStatus(int error, const std::string& context) {
  std::string text = context.empty() ? std::strerror(error) : context + ": " + std::strerror(error);
  return Status::Error(error == 0 ? -1 : error, std::move(text));
}

// "/usr/bin/tool" gives "tool"; a path without a slash comes back whole, and one that ends in a
// slash gives an empty string.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PosixEnv::DataFolder() {
  // An empty variable counts as unset: it would make the data folder a
  // folder at the root of the file system.
  std::string base;
  if (GetVariable("APPDATA", &base) && !base.empty()) return JoinPath(base, "Morvenca");
  if (GetVariable("XDG_DATA_HOME", &base) && !base.empty()) return JoinPath(base, "Morvenca");
  std::string home;
  GetVariable("HOME", &home);
  return home + "/.local/share/Morvenca";
}

Status PosixEnv::SetWorkingFolder(const std::string& folder) {
  if (chdir(folder.c_str()) != 0) return ErrnoStatus(errno, "chdir " + folder);
  return Status::Ok();
}

Status PosixEnv::ExecutableFolder(std::string* folder) {
  char buf[PATH_MAX + 1];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n < 0) return ErrnoStatus(errno, "readlink /proc/self/exe");
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  *folder = slash == 0 ? "/" : path.substr(0, slash);
  return Status::Ok();
}

// Works on the text alone: links and ".." stay as they are, and the path need not exist.
Status PosixEnv::AbsolutePath(const std::string& path, std::string* absolute) {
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

// An unset variable leaves `value` untouched and returns false; one set to nothing returns true
// with an empty string, which is why callers here also test for empty.
bool PosixEnv::GetVariable(const std::string& name, std::string* value) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return false;
  *value = v;
  return true;
}

void PosixEnv::SetVariable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

Status PosixEnv::WatchUsbDevices(UsbDeviceListener listener,
                                 std::unique_ptr<UsbDeviceWatch>* watch) {
  return StartUdevUsbWatch(std::move(listener), watch);
}

bool PosixEnv::IsIoPending(int error) {
  // An operation still underway, or one that would have to wait.
  return error == EINPROGRESS || error == EAGAIN || error == EWOULDBLOCK;
}

LocalTime PosixEnv::Now() {
  time_t now = time(nullptr);
  struct tm tm_now;
  // The _r form fills a struct of the caller's, where localtime would share one between threads.
  localtime_r(&now, &tm_now);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
  return {tm_now.tm_year + 1900, tm_now.tm_mon + 1, tm_now.tm_mday,
          tm_now.tm_hour,        tm_now.tm_min,     tm_now.tm_sec};
}

// Processor time of the calling thread, not elapsed time: 2 s and 500000 ns give 2000500. A failed
// clock read gives 0.
int64_t PosixEnv::ThreadCpuMicros() {
  struct timespec used;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return 0;
  return static_cast<int64_t>(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
}

Env* Env::Default() {
  // Created once, on first use, and never deleted, so it can still be used while static objects
  // are being destroyed at exit.
  static PosixEnv* env = new PosixEnv();
  return env;
}

}  // namespace pelquin::platform
