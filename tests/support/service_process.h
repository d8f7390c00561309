// Starts the real Pelquin binary from the installed-layout folder with a data
// folder and a stand-in state folder of its own, on free ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/program_run.h"

namespace pelquin::testing {

class ServiceProcess {
 public:
  // Makes fresh temporary folders: APPDATA (the data folder "Morvenca" is
  // inside it), the stand-in state folder, and picks free ports.
  ServiceProcess();
  ~ServiceProcess();  // stops the service if it still runs

  // Writes config.ini with the chosen ports (`extra_access` lines are added
  // to the [Access] section).
  void WriteConfig(const std::string& extra_access = "enableUI: false\r\n");
  // Starts Pelquin and waits until the HTTP port accepts connections (or the
  // process ends). false when it did not come up.
  bool Start();
  // Starts without waiting for a port.
  bool Launch();
  // Runs the Pelquin executable of `folder` (with the libraries beside it)
  // instead of the build's installed folder, from the next start on.
  void UseInstallDir(std::string folder) { install_dir_ = std::move(folder); }
  // From the next start on, standard error goes to `path` (a FIFO, say)
  // instead of the file StderrText reads.
  void SetStderrFile(std::string path) { stderr_file_ = std::move(path); }
  // From the next start on, the service starts with standard error closed.
  void StartWithoutStderr() { without_stderr_ = true; }
  // Asks the service to end and waits; its exit code, or -1.
  int Stop();
  // Waits for the process to end by itself; its exit code, or -1.
  int WaitForExit(int timeout_ms);

  std::string DataFolder() const;  // APPDATA/Morvenca
  int64_t pid() const { return child_ ? child_->Id() : 0; }
  std::string SimDir() const { return sim_dir_; }
  uint16_t http_port() const { return http_port_; }
  uint16_t https_port() const { return https_port_; }
  uint16_t socketio_port() const { return socketio_port_; }
  // What the current (or last) run wrote to standard error: every log
  // line, and what else went there. A run without a standard error of its
  // own (closed, or another file) gives its log files, oldest first.
  std::string StderrText() const;
  // The log files alone (logs/pelquin.log and the older ones), oldest first.
  std::string LogFileText() const;
  std::string PanicLogText() const;  // ./logs/panic.log of the install folder
  std::string DefaultStderrFile() const;
  // Waits until StderrText holds `text`.
  bool WaitForLog(const std::string& text, int timeout_ms = 10000) const;
  // Runs pelquin-sim with this service's state folder; its exit code.
  int Sim(const std::vector<std::string>& args, std::string* output = nullptr) const;

 private:
  platform::Env* env_;
  std::string app_data_;
  std::string sim_dir_;
  std::string stderr_file_;
  std::string install_dir_ = InstallDir();
  bool without_stderr_ = false;
  uint16_t http_port_, https_port_, socketio_port_;
  std::unique_ptr<platform::ChildProcess> child_;
};

// Makes a self-signed certificate and key (PEM) in `folder` as server.crt
// and server.key with the openssl tool; true on success.
bool MakeTestCertificate(const std::string& folder);

}  // namespace pelquin::testing
