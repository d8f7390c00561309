// Processes: the system's list, and programs started with CreateProcessW,
// never through a command interpreter. A started program gets exactly the
// handles it is given (the handle list of its start-up information): the
// service's sockets, files and pipes stay out of it, whatever a library
// has made inheritable.
#include <windows.h>

#include <tlhelp32.h>

#include "platform/windows/command_line_windows.h"
#include "platform/windows/env_windows.h"
#include "platform/windows/error_windows.h"
#include "platform/windows/text_windows.h"

namespace pelquin::platform {

namespace {

// The exit code of a program ended from outside (Kill, or Terminate when
// nothing gentler reaches it).
constexpr UINT kKilledExitCode = 1;

SECURITY_ATTRIBUTES Inheritable() {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return sa;
}

void Close(HANDLE* h) {
  if (*h != nullptr && *h != INVALID_HANDLE_VALUE) CloseHandle(*h);
  *h = nullptr;
}

// Whether this process has a console its children can share, so that a
// console control event can reach them.
bool HasConsole() { return GetConsoleWindow() != nullptr; }

bool HasSeparator(const std::string& path) {
  return path.find_first_of("\\/") != std::string::npos;
}

bool IsAbsolute(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') ||
         (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

// Starts argv with `in`, `out` and `err` (inheritable handles) as its
// standard streams and no other handle of ours. argv[0] holding a separator
// is that file (against `working_folder` when relative, as a POSIX exec
// after chdir finds it); a bare name is looked up as CreateProcessW does.
Status Launch(const std::vector<std::string>& argv, const std::string& working_folder, HANDLE in,
              HANDLE out, HANDLE err, DWORD flags, PROCESS_INFORMATION* started) {
  if (argv.empty()) return Status::Error(ERROR_INVALID_PARAMETER, "no program");
  std::vector<std::wstring> wide;
  for (const std::string& a : argv) wide.push_back(Widen(a));
  std::wstring line = CommandLine(wide);

  std::wstring application;
  if (HasSeparator(argv[0])) {
    std::string file = argv[0];
    if (!working_folder.empty() && !IsAbsolute(file)) file = working_folder + "\\" + file;
    std::wstring relative = Widen(file);
    DWORD n = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
    application.resize(n);
    n = n == 0 ? 0 : GetFullPathNameW(relative.c_str(), n, application.data(), nullptr);
    if (n == 0 || n >= application.size()) return LastErrorStatus(argv[0]);
    application.resize(n);
  }

  HANDLE handles[3];
  size_t count = 0;
  for (HANDLE h : {in, out, err}) {
    bool listed = false;
    for (size_t i = 0; i < count; ++i) listed = listed || handles[i] == h;
    if (!listed) handles[count++] = h;
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> buffer(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    return LastErrorStatus("InitializeProcThreadAttributeList");
  }
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    Status s = LastErrorStatus("UpdateProcThreadAttribute");
    DeleteProcThreadAttributeList(attributes);
    return s;
  }
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = in;
  info.StartupInfo.hStdOutput = out;
  info.StartupInfo.hStdError = err;
  info.lpAttributeList = attributes;
  std::wstring folder = Widen(working_folder);
  BOOL ok =
      CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr,
                     nullptr, TRUE, flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                     working_folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo, started);
  DWORD error = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  if (!ok) return ErrorStatus(error, argv[0]);
  return Status::Ok();
}

HANDLE OpenNullDevice() {
  SECURITY_ATTRIBUTES sa = Inheritable();
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct CloseRequest {
  DWORD id;
  bool sent;
};

BOOL CALLBACK AskToClose(HWND window, LPARAM param) {
  auto* request = reinterpret_cast<CloseRequest*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == request->id && PostMessageW(window, WM_CLOSE, 0, 0)) request->sent = true;
  return TRUE;
}

// Asks the windows of process `id` to close, as the system's own "end
// task" does; whether it has any.
bool CloseWindowsOf(DWORD id) {
  CloseRequest request{id, false};
  EnumWindows(AskToClose, reinterpret_cast<LPARAM>(&request));
  return request.sent;
}

// Whether process `id` is attached to this process's console (a program
// for the graphical subsystem never is, even when started from it).
bool OnOurConsole(DWORD id) {
  DWORD processes[64];
  DWORD count = GetConsoleProcessList(processes, 64);
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (processes[i] == id) return true;
  }
  return false;
}

// A job whose processes end when its last handle closes: the started
// program and whatever it starts. Null when the system refuses one.
HANDLE NewKillOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

class WindowsChild : public ChildProcess {
 public:
  WindowsChild(const PROCESS_INFORMATION& started, HANDLE in, HANDLE out, bool shares_console,
               HANDLE job)
      : process_(started.hProcess),
        id_(started.dwProcessId),
        in_(in),
        out_(out),
        shares_console_(shares_console),
        job_(job) {}

  ~WindowsChild() override {
    Close(&in_);
    Close(&out_);
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, kKilledExitCode);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    Close(&job_);  // ends what the program started and left running
  }

  Status Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD n = 0;
      if (!::WriteFile(in_, bytes.data(), chunk, &n, nullptr)) return LastErrorStatus("write");
      bytes.remove_prefix(n);
    }
    return Status::Ok();
  }

  Status Read(std::string* out, size_t max_bytes) override {
    out->resize(max_bytes);
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(max_bytes, 1u << 30));
    if (!::ReadFile(out_, out->data(), chunk, &n, nullptr)) {
      DWORD error = GetLastError();
      out->clear();
      // The program has closed its end (or ended): the end of its output.
      if (error == ERROR_BROKEN_PIPE) return Status::Ok();
      return ErrorStatus(error, "read");
    }
    out->resize(n);
    return Status::Ok();
  }

  // Safe while another thread reads or waits: the handles stay open until
  // the object goes. The job goes with the program: a helper that holds
  // its output would keep a read waiting.
  void Kill() override {
    if (job_ != nullptr) TerminateJobObject(job_, kKilledExitCode);
    if (WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return;
    TerminateProcess(process_, kKilledExitCode);
    WaitForSingleObject(process_, 5000);
  }

  // The closest Windows has to SIGTERM: a console control event when the
  // program is attached to our console (started in a group of its own, so
  // that the event reaches it alone), else a close request to its windows;
  // a program with neither can only be ended.
  void Terminate() override {
    if (WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return;
    if (shares_console_ && OnOurConsole(id_) && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id_)) {
      return;
    }
    if (CloseWindowsOf(id_)) return;
    TerminateProcess(process_, kKilledExitCode);
  }

  int64_t Id() const override { return id_; }

  Status Wait(int* exit_code) override {
    if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) {
      return LastErrorStatus("WaitForSingleObject");
    }
    *exit_code = ExitCode();
    return Status::Ok();
  }

  bool Wait(int timeout_ms, int* exit_code) override {
    if (WaitForSingleObject(process_, static_cast<DWORD>(std::max(timeout_ms, 0))) !=
        WAIT_OBJECT_0) {
      return false;
    }
    if (exit_code) *exit_code = ExitCode();
    return true;
  }

 private:
  int ExitCode() {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }

  HANDLE process_;
  DWORD id_;
  HANDLE in_, out_;
  bool shares_console_;
  HANDLE job_;
};

}  // namespace

Status WindowsEnv::ListProcesses(std::vector<ProcessInfo>* processes) {
  processes->clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return LastErrorStatus("CreateToolhelp32Snapshot");
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    processes->push_back({Narrow(entry.szExeFile), static_cast<int64_t>(entry.th32ProcessID)});
  }
  CloseHandle(snapshot);
  return Status::Ok();
}

Status WindowsEnv::StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                                std::unique_ptr<ChildProcess>* child) {
  SECURITY_ATTRIBUTES sa = Inheritable();
  HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
  HANDLE child_err = nullptr;
  auto close_all = [&] {
    for (HANDLE* h : {&child_in, &to_child, &from_child, &child_out, &child_err}) Close(h);
  };
  // Our ends are not inheritable; the child's ends are, for the handle list.
  if (!CreatePipe(&child_in, &to_child, &sa, 0) ||
      !SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0) ||
      !CreatePipe(&from_child, &child_out, &sa, 0) ||
      !SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0)) {
    Status s = LastErrorStatus("CreatePipe");
    close_all();
    return s;
  }
  if (options.stderr_file.empty()) {
    child_err = OpenNullDevice();
  } else {
    child_err = CreateFileW(Widen(options.stderr_file).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (child_err == INVALID_HANDLE_VALUE) {
    child_err = nullptr;
    Status s =
        LastErrorStatus(options.stderr_file.empty() ? "open NUL" : "open " + options.stderr_file);
    close_all();
    return s;
  }
  // No console window for a console program; one that shares ours gets a
  // process group of its own, for Terminate.
  const bool share_console = HasConsole();
  DWORD flags = share_console ? CREATE_NEW_PROCESS_GROUP : CREATE_NO_WINDOW;
  // Started suspended, so that it is in its job before it can start anything.
  HANDLE job = NewKillOnCloseJob();
  if (job != nullptr) flags |= CREATE_SUSPENDED;
  PROCESS_INFORMATION started{};
  Status s = Launch(argv, options.working_folder, child_in, child_out, child_err, flags, &started);
  // The child has its copies now; ours would keep the pipes from ending.
  Close(&child_in);
  Close(&child_out);
  Close(&child_err);
  if (!s.ok()) {
    Close(&job);
    close_all();
    return s;
  }
  if (job != nullptr) {
    // A job the system refuses (an older system inside a job of its own)
    // leaves the program on its own, as before.
    if (!AssignProcessToJobObject(job, started.hProcess)) Close(&job);
    ResumeThread(started.hThread);
  }
  CloseHandle(started.hThread);
  *child = std::make_unique<WindowsChild>(started, to_child, from_child, share_console, job);
  return Status::Ok();
}

Status WindowsEnv::StartDetached(const std::vector<std::string>& argv) {
  HANDLE null_device = OpenNullDevice();
  if (null_device == INVALID_HANDLE_VALUE) return LastErrorStatus("open NUL");
  // Out of our console's process group and, where our job allows it, out
  // of our job: the program outlives the service.
  PROCESS_INFORMATION started{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
  Status s = Launch(argv, "", null_device, null_device, null_device,
                    flags | CREATE_BREAKAWAY_FROM_JOB, &started);
  if (s.code == ERROR_ACCESS_DENIED) {
    s = Launch(argv, "", null_device, null_device, null_device, flags, &started);
  }
  CloseHandle(null_device);
  if (!s.ok()) return s;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return Status::Ok();
}

}  // namespace pelquin::platform
