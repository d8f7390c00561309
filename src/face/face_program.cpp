#include "face/face_program.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "face/face_reply.h"
#include "face/reply_lines.h"
#include "platform/env.h"
#include "platform/executable_names.h"
#include "service/logger.h"
#include "service/stop_signal.h"

namespace pelquin::face {

namespace {

constexpr auto kStopCheck = std::chrono::milliseconds(100);
// How long an exchange looks for output beyond its two reply lines.
constexpr auto kExtraLineWait = std::chrono::milliseconds(50);

// The reader goes first: the process is killed before, which ends its output.
struct RunningProgram {
  std::unique_ptr<platform::ChildProcess> process;
  std::unique_ptr<ReplyLines> reader;
};

// Touched only through this file's public functions, each of which takes
// the reader hold.
FaceSettings launch_settings;
std::unique_ptr<RunningProgram> running;

// Kills the program should its reply not come within kReplyTimeout (or the
// service be stopping), so that the read waiting for it ends. Owned by the
// exchange and joined at its end.
class ReplyWatch {
 public:
  explicit ReplyWatch(platform::ChildProcess* child)
      : thread_([this, child] {
          std::unique_lock<std::mutex> lock(mutex_);
          const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
          while (!done_) {
            if (std::chrono::steady_clock::now() >= deadline || service::StopRequested()) {
              timed_out_ = true;
              child->Kill();
              return;
            }
            cv_.wait_for(lock, kStopCheck);
          }
        }) {}
  ~ReplyWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool timed_out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timed_out_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool timed_out_ = false;
  std::thread thread_;  // last: starts once the rest exists
};

// A reply line for the log: the program writes GBK, the log is UTF-8; at
// most a few hundred bytes of it.
std::string LogText(const std::string& line) {
  constexpr size_t kMaxLogged = 200;
  std::string text = platform::Env::Default()->ConvertText(
      line.substr(0, kMaxLogged), platform::TextEncoding::kGbk, platform::TextEncoding::kUtf8);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

FaceResult StartProgram(const FaceSettings& settings, const std::string& photo_path) {
  launch_settings = settings;
  std::vector<std::string> argv = {FaceProgramPath(),
                                   "path=" + photo_path,
                                   "auto_detect=true",
                                   "threshold=" + settings.threshold,
                                   "detect_count=" + settings.detect_count,
                                   "whole_image=" + settings.whole_image,
                                   "voice=" + settings.voice};
  auto program = std::make_unique<RunningProgram>();
  platform::Status s = platform::Env::Default()->StartProcess(argv, std::string(), &program->process);
  if (!s.ok()) {
    // The program could not be run (most often: its file is missing). The
    // answer is that of a failed read, which is what a program that does
    // not start leads to.
    std::string args;
    for (const std::string& a : argv) args += (args.empty() ? "" : " ") + a;
    service::Log("cmd.Args=" + args);
    service::Log(s.message);
    FaceResult result;
    result.RetCode = "-4";
    result.RetMssage = "error";
    return result;
  }
  program->reader = std::make_unique<ReplyLines>(program->process.get());
  running = std::move(program);
  return FaceResult{};
}

}  // namespace

std::string FaceProgramPath() {
  return "./AIFaceDemo/" + platform::ExecutableFileName("AIFaceDemo");
}

FaceSettings CurrentLaunchSettings(const device::ReaderHold&) { return launch_settings; }

void closeAIFace(const device::ReaderHold&) {
  if (running && running->process) {
    running->process->Kill();
    int code = 0;
    running->process->Wait(1000, &code);  // reap it
  }
  running.reset();
}

bool findFaceexe(const device::ReaderHold&) {
  if (!running) return false;
  platform::Env* env = platform::Env::Default();
  std::vector<platform::ProcessInfo> processes;
  if (!env->ListProcesses(&processes).ok()) return false;
  const std::string name = platform::ExecutableFileName("AIFaceDemo");
  bool found = false;
  for (const platform::ProcessInfo& p : processes) {
    if (p.name.find(name) == std::string::npos) continue;
    // Through the log's queue: a write to a standard output nobody reads
    // would block here, under the reader lock.
    service::Log("ProcessName : " + p.name);
    service::Log("ProcessID : " + std::to_string(p.id));
    found = true;
  }
  return found;
}

FaceResult execFaceDemoCommand(const device::ReaderHold& hold, const std::string& command,
                               const FaceSettings& settings, const std::string& photo_path) {
  FaceResult result;
  if (!(settings == launch_settings)) closeAIFace(hold);
  if (!findFaceexe(hold)) {
    closeAIFace(hold);  // a program of ours that has ended: reap it before the next
    FaceResult started = StartProgram(settings, photo_path);
    if (started.RetCode != "-1") return started;
  }
  // Output nobody asked for (a late or extra reply of an earlier exchange)
  // would be taken for this request's reply: the program is out of step
  // with its requests, and a new one starts clean.
  if (running->reader->TakeLeftover()) {
    service::Log("人脸程序输出了多余的内容，重新启动人脸程序");
    closeAIFace(hold);
    FaceResult started = StartProgram(settings, photo_path);
    if (started.RetCode != "-1") return started;
  }
  ReplyValues values;
  platform::Status failed = platform::Status::Ok();
  {
    // Watched from before the command is written: a program that reads no
    // more of its input would hold the write, and the reader lock, forever.
    // At the bound it ends the program with whatever it started.
    ReplyWatch watch(running->process.get());
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    running->process->Write(command);  // a write error shows as a failed read
    for (int i = 0; i < 2 && failed.ok(); ++i) {
      std::string line;
      failed = running->reader->Next(&line, deadline);
      if (failed.ok() && !AddReplyLine(line, &values)) {
        failed = platform::Status::Invalid("reply line without \":\": " + LogText(line));
      }
    }
    // A moment for anything beyond the two lines: a reply with more does
    // not fit the request.
    std::string extra;
    if (failed.ok() &&
        running->reader->Next(&extra, std::chrono::steady_clock::now() + kExtraLineWait).ok()) {
      failed = platform::Status::Invalid("reply with more than two lines: " + LogText(extra));
    }
    if (!failed.ok() && (watch.timed_out() || failed.kind == platform::Status::Kind::kTimedOut)) {
      failed = platform::Status::TimedOut("no reply within " +
                                          std::to_string(kReplyTimeout.count()) + " s");
    }
  }
  if (!failed.ok()) {
    closeAIFace(hold);
    result.RetCode = "-4";
    result.RetMssage = "error";
    service::Log(failed.message);
    return result;
  }
  if (auto it = values.find("detect_stat"); it != values.end()) result.RetMssage = it->second;
  if (auto it = values.find("detest_score"); it != values.end()) result.Score = it->second;
  if (result.RetMssage.find("成功") != std::string::npos) result.RetCode = "0";
  if (result.RetMssage.find("无摄像头") != std::string::npos) closeAIFace(hold);
  return result;
}

}  // namespace pelquin::face
