// The operating-system layer. Everything that differs between operating
// systems sits behind this one interface; posix/ implements it for Linux and
// windows/ will for Windows, env.cpp holds what they share. Nothing outside
// platform/ includes an OS header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace pelquin::platform {

struct ProcessInfo {
  std::string name;  // executable name, as the system lists it
  int64_t id = 0;
};

struct LocalTime {
  int year, month, day, hour, minute, second;
};

// A loaded shared library. Closing happens when the object is destroyed.
class DynamicLibrary {
 public:
  virtual ~DynamicLibrary() = default;
  // The address of an exported function, or nullptr when it is not exported.
  virtual void* Symbol(const char* name) = 0;
  // The file as the platform knows it ("libsdtapi.so" for "sdtapi.dll").
  virtual const std::string& FileName() const = 0;
};

// A file open for reading pieces of it, for answers that stream a file
// instead of holding it whole.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // The size when it was opened.
  virtual uint64_t Size() const = 0;
  // Up to `n` bytes from `offset` into *out; fewer only at the end of the file.
  virtual Status Read(uint64_t offset, size_t n, std::string* out) const = 0;
};

// A started child process with pipes to its standard input and from its
// standard output (standard error goes to the null device).
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual Status Write(std::string_view bytes) = 0;
  // Reads up to `max_bytes`; an empty result with ok status means end of file.
  virtual Status Read(std::string* out, size_t max_bytes) = 0;
  virtual void Kill() = 0;
  virtual int64_t Id() const = 0;
  // Waits until the process ends and gives its exit code (128 plus the
  // signal number when a signal ended it). Read its output to the end
  // first: a child blocked on a full pipe never ends.
  virtual Status Wait(int* exit_code) = 0;
  // Asks the process to end (SIGTERM, or the closest the system has).
  virtual void Terminate() = 0;
  // Waits up to `timeout_ms` for the process to end; true with its exit
  // code when it did.
  virtual bool Wait(int timeout_ms, int* exit_code) = 0;
};

struct ProcessOptions {
  std::string working_folder;  // empty: the current one
  std::string stderr_file;     // empty: the null device; else appended to
};

// Who may use a file that is written: the system maps these to its own
// permissions (modes here, access lists on Windows).
enum class FileAccess {
  kOwnerOnly,   // private keys: the owner reads and writes, nobody else
  kEveryone,    // everything else: readable by all, as the user's defaults allow
  kExecutable,  // programs and libraries: as kEveryone, and runnable
};

enum class TextEncoding { kUtf8, kGbk, kUtf16Le };

enum class UsbDeviceChange { kArrival, kRemoval };

// A running watch of USB device changes; destroying it stops the watch.
class UsbDeviceWatch {
 public:
  virtual ~UsbDeviceWatch() = default;
  // Waits until the watch has set itself up on its own thread and says
  // whether it did; a watch that could not delivers nothing. Start-up asks
  // once it has other work behind it, so that setting up costs it no time.
  virtual Status AwaitSetUp() = 0;
};

// `device` names the device as the system does (a sysfs path here).
using UsbDeviceListener = std::function<void(UsbDeviceChange change, const std::string& device)>;

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide environment of this operating system.
  static Env* Default();

  // ---- folders and files ----
  // The per-user data folder ("Morvenca" in the system's per-user
  // application data place), not created here.
  virtual std::string DataFolder() = 0;
  // The absolute folder of the running executable, or an error.
  virtual Status ExecutableFolder(std::string* folder) = 0;
  // Makes `folder` the process's working directory.
  virtual Status SetWorkingFolder(const std::string& folder) = 0;
  // The absolute form of `path` (against the working directory).
  virtual Status AbsolutePath(const std::string& path, std::string* absolute) = 0;
  virtual char PathSeparator() const = 0;
  // Joins with the native separator (shared by every system: env.cpp).
  std::string JoinPath(const std::string& folder, const std::string& name) const;
  // true/no error: exists; false/no error: does not exist; false/error: could not tell.
  virtual bool PathExists(const std::string& path, Status* error) = 0;
  // Creates a folder with every missing parent (with the user's default
  // permissions).
  virtual Status CreateFolders(const std::string& path) = 0;
  // As CreateFolders, but the folder itself is made for its owner alone
  // (mode 0700; on Windows an access list of the user alone, passed on to
  // what is made inside). A folder that exists is left as it is.
  virtual Status CreatePrivateFolder(const std::string& path) = 0;
  // Takes the access of everyone but the owner away from an existing file or
  // folder (0600 / 0700; on Windows the user's access list alone, which a
  // folder passes on to what it holds).
  virtual Status RestrictToOwner(const std::string& path) = 0;
  // From now on, files and folders this process (and what it starts)
  // creates are its owner's alone unless made otherwise on purpose (umask
  // 077). Windows has no such mask: what a private folder holds inherits
  // its access list instead.
  virtual void RestrictNewFilesToOwner() = 0;
  virtual bool IsFolder(const std::string& path) = 0;
  // Modification time in seconds since the Unix epoch.
  virtual Status FileModifiedTime(const std::string& path, int64_t* seconds) = 0;
  virtual Status ReadFile(const std::string& path, std::string* contents) = 0;
  // Opens a file (not a folder) for reading pieces of it.
  virtual Status NewRandomAccessFile(const std::string& path,
                                     std::unique_ptr<RandomAccessFile>* file) = 0;
  // Writes to a temporary name beside `path`, then renames it over `path`.
  virtual Status WriteFileAtomically(const std::string& path, std::string_view contents) = 0;
  // Writes `contents` to `path`, truncated; a missing file is created with
  // `access`. kOwnerOnly also takes the access of others away from a file
  // that already exists, so that a key never stays readable by them. A
  // symbolic link (or other reparse point) at `path` is refused, never
  // followed: a program run by an administrator on a user's folder must
  // not write through a link the user planted there.
  virtual Status WriteFile(const std::string& path, std::string_view contents,
                           FileAccess access) = 0;
  // Appends `text` to `path` (created when missing) in one write, so that
  // lines appended by several processes never interleave; *size_after
  // (may be null) gets the file's size afterwards.
  virtual Status AppendToFile(const std::string& path, std::string_view text,
                              int64_t* size_after) = 0;
  virtual Status RemoveFile(const std::string& path) = 0;
  // Renames `from` to `to`, replacing a file that is there.
  virtual Status RenameFile(const std::string& from, const std::string& to) = 0;
  virtual std::vector<std::string> ListFolder(const std::string& path) = 0;

  // ---- environment variables ----
  // false when the variable is not set.
  virtual bool GetVariable(const std::string& name, std::string* value) = 0;
  virtual void SetVariable(const std::string& name, const std::string& value) = 0;
  virtual void UnsetVariable(const std::string& name) = 0;
  // Makes a new empty folder under the system's temporary folder.
  virtual Status MakeTempFolder(const std::string& prefix, std::string* folder) = 0;

  // ---- standard error ----
  // Makes the process's standard error append to `path` (created when
  // missing, never truncated). The standard error the process started with
  // stays reachable through WriteOriginalStderr.
  virtual Status RedirectStderrToFile(const std::string& path) = 0;
  // Writes to the standard error that the process started with (or, when
  // it started without one, to the current standard error).
  virtual void WriteOriginalStderr(std::string_view text) = 0;
  // The same, but gives up after `timeout_ms` when nobody reads the other
  // end: *written tells how much of `text` went out, and the status is ok
  // also when that is not all of it. A process that started without a
  // standard error of its own (a Windows program started from the desktop)
  // gets an error: the current one may be the crash log.
  virtual Status WriteOriginalStderrWithin(std::string_view text, int timeout_ms,
                                           size_t* written) = 0;
  virtual void WriteStdout(std::string_view text) = 0;
  // Whether the standard error the process started with is watched by
  // someone as it is written: a terminal (a console on Windows) or the
  // journal (JOURNAL_STREAM naming that very stream). A file or a pipe is
  // neither.
  virtual bool OriginalStderrIsTerminalOrJournal() = 0;

  // ---- processes ----
  virtual Status ListProcesses(std::vector<ProcessInfo>* processes) = 0;
  virtual int64_t CurrentProcessId() = 0;
  // Starts argv[0] with the arguments (no shell).
  virtual Status StartProcess(const std::vector<std::string>& argv,
                              const ProcessOptions& options,
                              std::unique_ptr<ChildProcess>* child) = 0;
  Status StartProcess(const std::vector<std::string>& argv, const std::string& working_folder,
                      std::unique_ptr<ChildProcess>* child) {
    return StartProcess(argv, ProcessOptions{working_folder, ""}, child);
  }
  // Starts a program (argv[0] looked up on the search path) without waiting
  // for it and without pipes; an error when it could not be started.
  virtual Status StartDetached(const std::vector<std::string>& argv) = 0;

  // ---- desktop ----
  // Opens `target` (an address or a file) in the user's default program for
  // it, as one argument, never through a command interpreter, without
  // waiting (xdg-open here; ShellExecuteW on Windows). Leaves no zombie.
  virtual Status OpenDocument(const std::string& target) = 0;
  // Opens a text file in the desktop's text editor (xdg-open here, Notepad on
  // Windows) without waiting; leaves no zombie.
  virtual Status EditTextFile(const std::string& path) = 0;

  // ---- USB device notifications ----
  // Starts watching USB device arrivals and removals; `listener` is called
  // on a thread the watch owns, one call at a time. An error here means no
  // watch runs; one that sets itself up on its thread (udev's monitor)
  // tells through AwaitSetUp whether that worked. Destroying the watch
  // ends that thread (joined) promptly, also while no event comes.
  virtual Status WatchUsbDevices(UsbDeviceListener listener,
                                 std::unique_ptr<UsbDeviceWatch>* watch) = 0;

  // ---- signals ----
  // Blocks the termination signals (interrupt, terminate) in the calling
  // thread and in every thread started after it; call before starting threads.
  // An error names a way of being asked that could not be set up (on
  // Windows the hidden window that close requests and the session's end
  // come to); the other ways still work.
  virtual Status BlockTerminationSignals() = 0;
  // Waits until the process is asked to terminate.
  virtual void WaitForTerminationSignal() = 0;
  // The same, giving up after `timeout_ms`: true when the process was
  // asked to terminate. For a thread that must also end when asked by the
  // program itself (the main thread then runs a desktop's message loop).
  virtual bool WaitForTerminationSignal(int timeout_ms) = 0;
  // Says that the process has done what it does before ending. A system
  // that ends the process as soon as it has told it to end (Windows when
  // the session ends) is held, for a few seconds at most, until then.
  virtual void ShutdownFinished() = 0;
  // From now on a fatal signal (invalid memory access, bus error,
  // arithmetic error, illegal instruction, abort) writes a short report with
  // the stack of the thread it hit to standard error before the process
  // ends as the signal would end it.
  virtual void InstallCrashReport() = 0;

  // ---- dynamic libraries ----
  // Opens a library by its logical (Windows) file name: the executable's
  // folder first, then the system's search path. A name holding a path
  // separator is opened as that exact file.
  virtual Status OpenLibrary(const std::string& logical_name,
                             std::unique_ptr<DynamicLibrary>* library) = 0;
  // The platform's file name for a logical library name.
  virtual std::string LibraryFileName(const std::string& logical_name) const = 0;

  // ---- the calling thread's last system error ----
  virtual void ClearLastError() = 0;
  virtual int LastError() = 0;
  virtual std::string ErrorText(int error) = 0;
  // Whether a last-error number means "I/O still pending" (an asynchronous
  // operation underway rather than a failure). Asked of the number, not of
  // its text, which comes in the system's language.
  virtual bool IsIoPending(int error) = 0;

  // ---- time ----
  virtual LocalTime Now() = 0;
  // Processor time the calling thread has used so far, in microseconds.
  virtual int64_t ThreadCpuMicros() = 0;

  // ---- text ----
  // Converts between encodings; invalid input becomes U+FFFD (or '?' in GBK).
  virtual std::string ConvertText(std::string_view input, TextEncoding from,
                                  TextEncoding to) = 0;
};

}  // namespace pelquin::platform
