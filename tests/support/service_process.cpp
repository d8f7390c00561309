/*
 * Runs one service process against folders and ports of its own and reads back what it logged. The
 * constructor fixes the folders and ports, WriteConfig writes the ports to config.ini, and Start
 * polls the HTTP port, so the config has to be written before the service starts. child_ stands
 * for the process: Launch fills it, and it is reset once the end was seen or forced. The log
 * readers work on files, so they still answer after the process has ended.
 */
#include "support/service_process.h"

#include <chrono>
#include <thread>

#include "support/http_client.h"

namespace pelquin::testing {

ServiceProcess::ServiceProcess() : env_(platform::Env::Default()) {
  env_->MakeTempFolder("pelquin-appdata-", &app_data_);
  env_->MakeTempFolder("pelquin-sim-", &sim_dir_);
  stderr_file_ = DefaultStderrFile();
  // The picks are separate and could repeat, so the loops below draw again until the three ports
  // differ.
  http_port_ = FreePort();
  https_port_ = FreePort();
  socketio_port_ = FreePort();
  while (https_port_ == http_port_) https_port_ = FreePort();
  while (socketio_port_ == http_port_ || socketio_port_ == https_port_) socketio_port_ = FreePort();
}

ServiceProcess::~ServiceProcess() {
  if (child_) Stop();
}

std::string ServiceProcess::DataFolder() const { return env_->JoinPath(app_data_, "Morvenca"); }

void ServiceProcess::WriteConfig(const std::string& extra_access) {
  env_->CreateFolders(DataFolder());
  // [Access] comes last because extra_access is appended as it stands and so falls into that
  // section.
  std::string text = "[Ports]\r\nwebapiPort: " + std::to_string(http_port_) +
                     "\r\nsocketioPort: " + std::to_string(socketio_port_) +
                     "\r\n\r\n[Https]\r\nwebapiPort: " + std::to_string(https_port_) +
                     "\r\n\r\n[Access]\r\nLocalhostOnly: true\r\nenableQuit: true\r\n" +
                     extra_access;
  env_->WriteFile(env_->JoinPath(DataFolder(), "config.ini"), text,
                  platform::FileAccess::kEveryone);
}

bool ServiceProcess::Launch() {
  // What a run logged is its own, as its standard error is: the log files
  // of an earlier run would answer WaitForLog before this one logs.
  const std::string log = env_->JoinPath(DataFolder(), "logs/pelquin.log");
  for (const std::string& path : {log, log + ".1", log + ".2", log + ".3"}) env_->RemoveFile(path);
  // Only the default file is removed; a path set by the test, such as a FIFO, has to survive the
  // start.
  if (stderr_file_ == DefaultStderrFile()) env_->RemoveFile(stderr_file_);
  env_->SetVariable("APPDATA", app_data_);
  env_->SetVariable("PELQUIN_SIM_DIR", sim_dir_);
  platform::ProcessOptions options;
  options.working_folder = install_dir_;
  options.stderr_file = stderr_file_;
  std::string program = env_->JoinPath(install_dir_, "Pelquin");
  // sh -c takes the argument after the script as $0, so the program path needs no escaping inside
  // the script.
  if (without_stderr_) {
    // The shell replaces itself with Pelquin after closing descriptor 2.
    return env_->StartProcess({"/bin/sh", "-c", "exec \"$0\" 2>&-", program}, options, &child_)
        .ok();
  }
  return env_->StartProcess({program}, options, &child_).ok();
}

bool ServiceProcess::Start() {
  if (!Launch()) return false;
  // 1500 rounds with 20 ms pauses give the service at least 30 seconds. On a timeout child_ stays
  // set, so Stop or the destructor still ends the process.
  for (int i = 0; i < 1500; ++i) {
    if (PortAcceptsConnections(http_port_)) return true;
    int code;
    if (child_->Wait(0, &code)) {
      child_.reset();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int ServiceProcess::Stop() {
  if (!child_) return -1;
  child_->Terminate();
  int code = -1;
  if (!child_->Wait(20000, &code)) {
    child_->Kill();
    code = -1;
  }
  child_.reset();
  return code;
}

int ServiceProcess::WaitForExit(int timeout_ms) {
  if (!child_) return -1;
  int code = -1;
  // On a timeout the process is kept, so a later Stop can still end it.
  if (!child_->Wait(timeout_ms, &code)) return -1;
  child_.reset();
  return code;
}

std::string ServiceProcess::DefaultStderrFile() const {
  return env_->JoinPath(app_data_, "service-stderr.log");
}

std::string ServiceProcess::StderrText() const {
  // Another file (a FIFO nobody reads) is the test's own to read.
  std::string text;
  if (stderr_file_ == DefaultStderrFile()) env_->ReadFile(stderr_file_, &text);
  // Without a standard error the log files hold every line.
  return text.empty() ? LogFileText() : text;
}

std::string ServiceProcess::LogFileText() const {
  std::string all;
  const std::string log = env_->JoinPath(DataFolder(), "logs/pelquin.log");
  for (const std::string& path : {log + ".3", log + ".2", log + ".1", log}) {
    std::string text;
    if (env_->ReadFile(path, &text).ok()) all += text;
  }
  return all;
}

std::string ServiceProcess::PanicLogText() const {
  std::string text;
  env_->ReadFile(env_->JoinPath(install_dir_, "logs/panic.log"), &text);
  return text;
}

bool ServiceProcess::WaitForLog(const std::string& text, int timeout_ms) const {
  // The text is looked for before the first pause, so a timeout of 0 still checks once; 100 checks
  // up to six times, at 0, 20 and so on to 100.
  for (int waited = 0; waited <= timeout_ms; waited += 20) {
    if (StderrText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int ServiceProcess::Sim(const std::vector<std::string>& args, std::string* output) const {
  // The variable belongs to the whole test process, and another ServiceProcess may have pointed it
  // at its own folder since.
  env_->SetVariable("PELQUIN_SIM_DIR", sim_dir_);
  ProgramRun run = RunSimTool(args);
  if (output) *output = std::move(run.output);
  return run.exit_code;
}

bool MakeTestCertificate(const std::string& folder) {
  auto* env = platform::Env::Default();
  env->CreateFolders(folder);
  std::string crt = env->JoinPath(folder, "server.crt");
  std::string key = env->JoinPath(folder, "server.key");
  return RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     key, "-out", crt, "-days", "2", "-subj", "/CN=localhost"},
                    nullptr) == 0;
}

}  // namespace pelquin::testing
