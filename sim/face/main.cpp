// The stand-in face program ("AIFaceDemo"): started once by the service,
// it serves request lines from standard input until that closes. A request
// is the path of a reference photo (compared with what the camera shows),
// "photo" or "photoface" (a camera picture). Before replying it writes the
// camera's picture as cam.jpg into the folder of its path= argument; the
// reply is two GBK lines, "detect_stat:STATUS" and "detest_score:SCORE".
// The camera is `pelquin-sim camera show IMAGE` / `camera none`; with
// `pelquin-sim fail AIFaceDemo CODE` a request makes it exit before
// replying (1), hang (2), reply with a line without ":" (3), reply and then
// once more a moment later, a stray verdict (4), leave a helper holding its
// output and end without a reply (5), or write an endless line (6); with
// `pelquin-sim misbehave AIFaceDemo garbage` it replies with random bytes.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/env.h"
#include "sim/core/reader_device.h"
#include "sim/face/image_hash.h"

namespace {

using pelquin::platform::Env;
using pelquin::platform::TextEncoding;

constexpr int kExitBeforeReply = 1;
constexpr int kHang = 2;
constexpr int kBrokenLine = 3;
constexpr int kLateExtraReply = 4;
constexpr int kHelperHoldsOutput = 5;
constexpr int kEndlessLine = 6;

struct Options {
  std::string folder;  // of the path= argument
  int threshold = 70;
};

std::string Gbk(const std::string& utf8) {
  return Env::Default()->ConvertText(utf8, TextEncoding::kUtf8, TextEncoding::kGbk);
}

void Reply(const std::string& status, const std::string& score) {
  std::cout << Gbk("detect_stat:" + status) << "\r\n" << "detest_score:" << score << "\r\n" << std::flush;
}

Options ReadOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("path=", 0) == 0) {
      std::string path = arg.substr(5);
      size_t slash = path.find_last_of("/\\");
      options.folder = slash == std::string::npos ? "." : path.substr(0, slash);
    } else if (arg.rfind("threshold=", 0) == 0) {
      options.threshold = std::atoi(arg.c_str() + 10);
    }
  }
  return options;
}

void Serve(const std::string& request, const Options& options) {
  pelquin::sim::DeviceCall call("AIFaceDemo", "request=" + pelquin::sim::Printable(request.c_str()));
  if (auto code = call.Injected()) {
    if (*code == kExitBeforeReply) std::exit(1);
    if (*code == kHang) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (*code == kBrokenLine) {
      std::cout << "detect_stat " << Gbk("比对成功") << "\r\ndetest_score:0\r\n" << std::flush;
    }
    if (*code == kLateExtraReply) {
      Reply("比对失败", "12");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Reply("比对成功", "99");
    }
    if (*code == kHelperHoldsOutput) {
#ifndef _WIN32
      // The helper inherits the standard output and outlives the program.
      if (fork() == 0) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      }
#endif
      std::exit(0);
    }
    if (*code == kEndlessLine) {
      const std::string chunk(64 * 1024, 'x');
      while (std::cout.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
      }
      std::exit(0);
    }
    return;
  }
  if (call.garbage()) {
    std::string bytes(200, '\0');
    for (char& c : bytes) c = static_cast<char>(std::rand());
    std::cout << bytes << "\r\n" << bytes << "\r\n" << std::flush;
    return;
  }
  Env* env = Env::Default();
  std::optional<std::string> camera = call.state().CameraPicture();
  if (!camera) {
    call.Finish(0);
    return Reply("无摄像头", "0");
  }
  env->WriteFile(options.folder + "/cam.jpg", *camera, pelquin::platform::FileAccess::kEveryone);
  if (request == "photo" || request == "photoface") {
    call.Finish(1);
    return Reply("拍照成功", "0");
  }
  std::string reference;
  env->ReadFile(request, &reference);
  auto reference_hash = pelquin::sim::HashPicture(reference);
  auto camera_hash = pelquin::sim::HashPicture(*camera);
  if (!reference_hash || !camera_hash) {
    call.Finish(0);
    return Reply(reference_hash ? "未检测到人脸" : "照片无法识别", "0");
  }
  const int score = pelquin::sim::MatchScore(*reference_hash, *camera_hash);
  call.Finish(score);
  Reply(score >= options.threshold ? "比对成功" : "比对失败", std::to_string(score));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
  {
    // Its arguments in the call log, so a start and its settings can be seen.
    std::string started = "AIFaceDemo started";
    for (int i = 1; i < argc; ++i) started += std::string(" ") + argv[i];
    pelquin::sim::SimState::OpenDefault().Record(started);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) Serve(line, options);
  }
  return 0;
}
