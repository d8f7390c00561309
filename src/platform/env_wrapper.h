// An Env that hands every call to another Env. Derive from it to change a
// few calls (a test that opens libraries from its own folder, say) and keep
// the rest of the system as it is.
#pragma once

#include "platform/env.h"

namespace pelquin::platform {

// Holds one borrowed Env and passes each call through it, adding no state, locking or translation,
// so results, out-parameters and Status values reach the caller just as the target gave them. An
// override in a derived class takes effect only for callers that go through the wrapper; when the
// target calls its own methods while serving a request, it does not come back here. Wrappers can
// be stacked, since a target may itself be a wrapper. A virtual method added to Env with a default
// body needs a forwarder here too, or the wrapper would run that default instead of the target's
// version.
class EnvWrapper : public Env {
 public:
  // `target` must outlive the wrapper.
  explicit EnvWrapper(Env* target) : target_(target) {}

  // An override reaches the unchanged behaviour through target() or EnvWrapper's own method;
  // calling itself by plain name would recurse. The pointer stays owned by whoever made the Env.
  Env* target() const { return target_; }

  std::string DataFolder() override { return target_->DataFolder(); }
  Status SetWorkingFolder(const std::string& folder) override {
    return target_->SetWorkingFolder(folder);
  }
  Status ExecutableFolder(std::string* folder) override {
    return target_->ExecutableFolder(folder);
  }
  Status AbsolutePath(const std::string& path, std::string* absolute) override {
    return target_->AbsolutePath(path, absolute);
  }
  char PathSeparator() const override { return target_->PathSeparator(); }
  // `error` goes on unchecked, and callers that want only the answer pass nullptr, so an override
  // must expect null as well.
  bool PathExists(const std::string& path, Status* error) override {
    return target_->PathExists(path, error);
  }
  Status CreateFolders(const std::string& path) override { return target_->CreateFolders(path); }
  Status CreatePrivateFolder(const std::string& path) override {
    return target_->CreatePrivateFolder(path);
  }
  Status RestrictToOwner(const std::string& path) override { return target_->RestrictToOwner(path); }
  void RestrictNewFilesToOwner() override { target_->RestrictNewFilesToOwner(); }
  bool IsFolder(const std::string& path) override { return target_->IsFolder(path); }
  Status FileModifiedTime(const std::string& path, int64_t* seconds) override {
    return target_->FileModifiedTime(path, seconds);
  }
  Status ReadFile(const std::string& path, std::string* contents) override {
    return target_->ReadFile(path, contents);
  }
  // The target fills the caller's unique_ptr directly and the wrapper keeps no hold on the file.
  // An override that wants to decorate the file does so after this call has returned ok.
  Status NewRandomAccessFile(const std::string& path,
                             std::unique_ptr<RandomAccessFile>* file) override {
    return target_->NewRandomAccessFile(path, file);
  }
  // Each way of writing is forwarded separately. A derived class that imitates a full disk, say,
  // has to override WriteFileAtomically, WriteFile and AppendToFile, since changing one leaves the
  // others going to the target.
  Status WriteFileAtomically(const std::string& path, std::string_view contents) override {
    return target_->WriteFileAtomically(path, contents);
  }
  Status WriteFile(const std::string& path, std::string_view contents, FileAccess access) override {
    return target_->WriteFile(path, contents, access);
  }
  Status AppendToFile(const std::string& path, std::string_view text,
                      int64_t* size_after) override {
    return target_->AppendToFile(path, text, size_after);
  }
  Status RemoveFile(const std::string& path) override { return target_->RemoveFile(path); }
  Status RenameFile(const std::string& from, const std::string& to) override {
    return target_->RenameFile(from, to);
  }
  std::vector<std::string> ListFolder(const std::string& path) override {
    return target_->ListFolder(path);
  }

  // Overriding this does not move DataFolder(): that call goes to the target, which knows nothing
  // of the wrapper's variables. Change Get, Set and Unset together, so that a value set through
  // the wrapper is also the one read back.
  bool GetVariable(const std::string& name, std::string* value) override {
    return target_->GetVariable(name, value);
  }
  void SetVariable(const std::string& name, const std::string& value) override {
    target_->SetVariable(name, value);
  }
  void UnsetVariable(const std::string& name) override { target_->UnsetVariable(name); }
  Status MakeTempFolder(const std::string& prefix, std::string* folder) override {
    return target_->MakeTempFolder(prefix, folder);
  }

  Status RedirectStderrToFile(const std::string& path) override {
    return target_->RedirectStderrToFile(path);
  }
  void WriteOriginalStderr(std::string_view text) override { target_->WriteOriginalStderr(text); }
  Status WriteOriginalStderrWithin(std::string_view text, int timeout_ms,
                                   size_t* written) override {
    return target_->WriteOriginalStderrWithin(text, timeout_ms, written);
  }
  void WriteStdout(std::string_view text) override { target_->WriteStdout(text); }
  bool OriginalStderrIsTerminalOrJournal() override {
    return target_->OriginalStderrIsTerminalOrJournal();
  }

  Status ListProcesses(std::vector<ProcessInfo>* processes) override {
    return target_->ListProcesses(processes);
  }
  int64_t CurrentProcessId() override { return target_->CurrentProcessId(); }
  using Env::StartProcess;  // the working-folder shorthand stays visible
  // A derived class that overrides this overload hides the inherited ones by name, so it needs a
  // using line of its own to keep the shorthand callable.
  Status StartProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                      std::unique_ptr<ChildProcess>* child) override {
    return target_->StartProcess(argv, options, child);
  }
  Status StartDetached(const std::vector<std::string>& argv) override {
    return target_->StartDetached(argv);
  }

  Status OpenDocument(const std::string& target) override { return target_->OpenDocument(target); }
  Status EditTextFile(const std::string& path) override { return target_->EditTextFile(path); }

  Status WatchUsbDevices(UsbDeviceListener listener,
                         std::unique_ptr<UsbDeviceWatch>* watch) override {
    // The listener was taken by value and is not used again here, so it is moved on instead of
    // copied once more.
    return target_->WatchUsbDevices(std::move(listener), watch);
  }

  Status BlockTerminationSignals() override { return target_->BlockTerminationSignals(); }
  void ShutdownFinished() override { target_->ShutdownFinished(); }
  void WaitForTerminationSignal() override { target_->WaitForTerminationSignal(); }
  // Separate from the overload without a timeout: a derived class that replaces the waiting must
  // override both, or one of them still blocks in the target.
  bool WaitForTerminationSignal(int timeout_ms) override {
    return target_->WaitForTerminationSignal(timeout_ms);
  }
  void InstallCrashReport() override { target_->InstallCrashReport(); }

  // To open libraries from another folder, an override can pass the target a path joined from that
  // folder and LibraryFileName(logical_name), such as "libsdtapi.so" for "sdtapi.dll" on POSIX; a
  // name with a separator opens that file only. Overriding LibraryFileName alone does not change
  // which file the target opens.
  Status OpenLibrary(const std::string& logical_name,
                     std::unique_ptr<DynamicLibrary>* library) override {
    return target_->OpenLibrary(logical_name, library);
  }
  std::string LibraryFileName(const std::string& logical_name) const override {
    return target_->LibraryFileName(logical_name);
  }

  void ClearLastError() override { target_->ClearLastError(); }
  int LastError() override { return target_->LastError(); }
  std::string ErrorText(int error) override { return target_->ErrorText(error); }
  bool IsIoPending(int error) override { return target_->IsIoPending(error); }

  LocalTime Now() override { return target_->Now(); }
  // Runs on the caller's thread, as a per-thread measure requires; an override must not hand the
  // call to another thread.
  int64_t ThreadCpuMicros() override { return target_->ThreadCpuMicros(); }

  std::string ConvertText(std::string_view input, TextEncoding from, TextEncoding to) override {
    return target_->ConvertText(input, from, to);
  }

 private:
  // Not owned and never reseated after construction. It must not be null, as the forwarders
  // dereference it without a check.
  Env* target_;
};

}  // namespace pelquin::platform
