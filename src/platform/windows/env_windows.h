// The Windows implementation of the operating-system layer. One class, its
// members defined by job: env_windows.cpp (folders, variables, errors, time,
// text), files_windows.cpp, process_windows.cpp, shell_windows.cpp,
// signals_windows.cpp, library_windows.cpp; the parts with state of their
// own (standard error, the USB watch, the crash report) have their files.
#pragma once

#include "platform/env.h"
#include "platform/windows/stderr_windows.h"

namespace pelquin::platform {

// The shown members that call the system keep nothing between calls; the object's one data member
// is streams_, behind the standard error and output methods. Env::Default makes a single instance
// with new on first use and does not delete it, so code that runs late in the process's exit can
// still use it.
class WindowsEnv final : public Env {
 public:
  WindowsEnv() = default;

  std::string DataFolder() override;
  // The buffer starts at MAX_PATH and doubles until the whole path fits. *folder is written only
  // on success: "C:\Apps\x.exe" gives "C:\Apps", with no separator at the end.
  Status ExecutableFolder(std::string* folder) override;
  // The working folder belongs to the whole process, so this changes what relative paths mean on
  // every thread.
  Status SetWorkingFolder(const std::string& folder) override;
  // An empty path stands for the working folder. The first system call returns the size with the
  // terminator, the second the length without it: for "C:\work" 8, then 7.
  Status AbsolutePath(const std::string& path, std::string* absolute) override;
  char PathSeparator() const override { return '\\'; }
  bool PathExists(const std::string& path, Status* error) override;
  Status CreateFolders(const std::string& path) override;
  Status CreatePrivateFolder(const std::string& path) override;
  Status RestrictToOwner(const std::string& path) override;
  // Nothing to do: see Env.
  void RestrictNewFilesToOwner() override {}
  bool IsFolder(const std::string& path) override;
  Status FileModifiedTime(const std::string& path, int64_t* seconds) override;
  Status ReadFile(const std::string& path, std::string* contents) override;
  Status NewRandomAccessFile(const std::string& path,
                             std::unique_ptr<RandomAccessFile>* file) override;
  Status WriteFileAtomically(const std::string& path, std::string_view contents) override;
  Status WriteFile(const std::string& path, std::string_view contents, FileAccess access) override;
  Status AppendToFile(const std::string& path, std::string_view text, int64_t* size_after) override;
  Status RemoveFile(const std::string& path) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  std::vector<std::string> ListFolder(const std::string& path) override;

  // False means the variable does not exist, and *value is then left alone; one that is set but
  // empty gives true and an empty string.
  bool GetVariable(const std::string& name, std::string* value) override;
  // After an empty value GetVariable still finds the variable, while getenv does not.
  void SetVariable(const std::string& name, const std::string& value) override;
  void UnsetVariable(const std::string& name) override;
  Status MakeTempFolder(const std::string& prefix, std::string* folder) override;

  Status RedirectStderrToFile(const std::string& path) override {
    return streams_.RedirectToFile(path);
  }
  void WriteOriginalStderr(std::string_view text) override { streams_.WriteOriginal(text); }
  Status WriteOriginalStderrWithin(std::string_view text, int timeout_ms,
                                   size_t* written) override {
    return streams_.WriteOriginalWithin(text, timeout_ms, written);
  }
  void WriteStdout(std::string_view text) override { streams_.WriteStdout(text); }
  bool OriginalStderrIsTerminalOrJournal() override { return streams_.OriginalIsConsole(); }

  Status ListProcesses(std::vector<ProcessInfo>* processes) override;
  int64_t CurrentProcessId() override;
  using Env::StartProcess;
  // Declaring this name hides the base's overloads of it; the using line above keeps them callable
  // on a WindowsEnv.
  Status StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                      std::unique_ptr<ChildProcess>* child) override;
  Status StartDetached(const std::vector<std::string>& argv) override;

  Status OpenDocument(const std::string& target) override;
  Status EditTextFile(const std::string& path) override;

  // Ok means only that the watch was started: its set-up may still be running on its own thread,
  // and AwaitSetUp tells how that went.
  Status WatchUsbDevices(UsbDeviceListener listener,
                         std::unique_ptr<UsbDeviceWatch>* watch) override;

  Status BlockTerminationSignals() override;
  void ShutdownFinished() override;
  void WaitForTerminationSignal() override;
  bool WaitForTerminationSignal(int timeout_ms) override;
  void InstallCrashReport() override;

  Status OpenLibrary(const std::string& logical_name,
                     std::unique_ptr<DynamicLibrary>* library) override;
  std::string LibraryFileName(const std::string& logical_name) const override {
    return logical_name;  // the logical names are Windows file names
  }

  void ClearLastError() override;
  // The value is kept per thread and many system calls overwrite it, so read it on the thread that
  // failed, before calling anything else.
  int LastError() override;
  std::string ErrorText(int error) override;
  bool IsIoPending(int error) override;

  LocalTime Now() override;
  // Kernel and user time of the calling thread together, or 0 when the system gives none: 30000
  // and 20000 steps of 100 nanoseconds make 5000 microseconds.
  int64_t ThreadCpuMicros() override;

  std::string ConvertText(std::string_view input, TextEncoding from, TextEncoding to) override;

 private:
  StandardStreams streams_;
};

}  // namespace pelquin::platform
