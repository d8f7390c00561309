// The POSIX (Linux) implementation of the operating-system layer. One class,
// its members defined by job: env_posix.cpp (folders, variables, errors,
// time), files_posix.cpp, process_posix.cpp, shell_posix.cpp,
// signals_posix.cpp, library_posix.cpp, stderr_posix.cpp, text_posix.cpp;
// the parts with state of their own (the USB watch, the crash report) have
// their files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/env.h"
#include "platform/posix/crash_report_posix.h"

namespace pelquin::platform {

// A failure with the system's error number and text, after `context`.
Status ErrnoStatus(int error, const std::string& context);
// The last part of a path.
std::string BaseName(const std::string& path);

class PosixEnv final : public Env {
 public:
  PosixEnv();

  std::string DataFolder() override;
  Status SetWorkingFolder(const std::string& folder) override;
  Status ExecutableFolder(std::string* folder) override;
  Status AbsolutePath(const std::string& path, std::string* absolute) override;
  char PathSeparator() const override { return '/'; }
  bool PathExists(const std::string& path, Status* error) override;
  Status CreateFolders(const std::string& path) override;
  Status CreatePrivateFolder(const std::string& path) override;
  Status RestrictToOwner(const std::string& path) override;
  void RestrictNewFilesToOwner() override { umask(077); }
  bool IsFolder(const std::string& path) override;
  Status FileModifiedTime(const std::string& path, int64_t* seconds) override;
  Status ReadFile(const std::string& path, std::string* contents) override;
  Status NewRandomAccessFile(const std::string& path,
                             std::unique_ptr<RandomAccessFile>* file) override;
  Status WriteFile(const std::string& path, std::string_view contents, FileAccess access) override;
  Status WriteFileAtomically(const std::string& path, std::string_view contents) override;
  Status AppendToFile(const std::string& path, std::string_view text,
                      int64_t* size_after) override;
  Status RemoveFile(const std::string& path) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  std::vector<std::string> ListFolder(const std::string& path) override;

  bool GetVariable(const std::string& name, std::string* value) override;
  void SetVariable(const std::string& name, const std::string& value) override;
  void UnsetVariable(const std::string& name) override { unsetenv(name.c_str()); }
  Status MakeTempFolder(const std::string& prefix, std::string* folder) override;

  Status RedirectStderrToFile(const std::string& path) override;
  void WriteOriginalStderr(std::string_view text) override;
  Status WriteOriginalStderrWithin(std::string_view text, int timeout_ms,
                                   size_t* written) override;
  bool OriginalStderrIsTerminalOrJournal() override;
  void WriteStdout(std::string_view text) override;

  Status ListProcesses(std::vector<ProcessInfo>* processes) override;
  int64_t CurrentProcessId() override { return getpid(); }
  Status StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                      std::unique_ptr<ChildProcess>* child) override;
  Status StartDetached(const std::vector<std::string>& argv) override;

  Status OpenDocument(const std::string& target) override;
  // xdg-open picks the program the desktop has for the file's type, which
  // for a text file is its text editor.
  Status EditTextFile(const std::string& path) override;

  Status WatchUsbDevices(UsbDeviceListener listener,
                         std::unique_ptr<UsbDeviceWatch>* watch) override;

  Status BlockTerminationSignals() override;
  // Nothing waits here: a signal never ends the process before it has.
  void ShutdownFinished() override {}
  void InstallCrashReport() override { InstallPosixCrashReport(); }
  void WaitForTerminationSignal() override;
  bool WaitForTerminationSignal(int timeout_ms) override;

  std::string LibraryFileName(const std::string& logical_name) const override;
  Status OpenLibrary(const std::string& logical_name,
                     std::unique_ptr<DynamicLibrary>* library) override;

  void ClearLastError() override { errno = 0; }
  int LastError() override { return errno; }
  std::string ErrorText(int error) override { return std::strerror(error); }
  bool IsIoPending(int error) override;

  LocalTime Now() override;
  int64_t ThreadCpuMicros() override;

  std::string ConvertText(std::string_view input, TextEncoding from, TextEncoding to) override;

 private:
  // Writes all of `contents` to `fd`; `path` names it in the error.
  Status WriteAll(int fd, std::string_view contents, const std::string& path);

  int original_stderr_;
  std::mutex write_mutex_;
};

}  // namespace pelquin::platform
