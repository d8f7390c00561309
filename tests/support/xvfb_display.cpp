/*
 * Starts Xvfb, learns its display number from its standard output and points DISPLAY at it for the
 * whole test process; RunOnDisplay then starts programs that find the display there. child_ is set
 * last, so a failed start leaves it null and DISPLAY untouched.
 */
#include "support/xvfb_display.h"

#include "support/program_run.h"

namespace pelquin::testing {

XvfbDisplay::XvfbDisplay() {
  platform::Env* env = platform::Env::Default();
  had_display_ = env->GetVariable("DISPLAY", &old_display_);
  // -displayfd 1: Xvfb picks a free display number and writes it to its
  // standard output once it accepts clients.
  std::unique_ptr<platform::ChildProcess> child;
  platform::Status s = env->StartProcess(
      {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
      "", &child);
  if (!s.ok()) {
    error_ = "cannot start Xvfb: " + s.message;
    return;
  }
  std::string number;
  // The number may arrive in pieces: "9" and then "9\n" give "99", and name_ becomes ":99".
  while (number.find('\n') == std::string::npos) {
    std::string piece;
    if (!child->Read(&piece, 64).ok() || piece.empty()) {
      error_ = "Xvfb ended before it told its display";
      child->Kill();
      int code = 0;
      child->Wait(&code);
      return;
    }
    number += piece;
  }
  number.erase(number.find('\n'));
  name_ = ":" + number;
  env->SetVariable("DISPLAY", name_);
  child_ = std::move(child);
}

XvfbDisplay::~XvfbDisplay() {
  platform::Env* env = platform::Env::Default();
  if (child_) {
    child_->Terminate();
    int code = 0;
    if (!child_->Wait(5000, &code)) {
      child_->Kill();
      child_->Wait(&code);
    }
  }
  // A variable that was unset is unset again rather than left empty. After a failed start this
  // puts back the value that is still there.
  if (had_display_) {
    env->SetVariable("DISPLAY", old_display_);
  } else {
    env->UnsetVariable("DISPLAY");
  }
}

std::string RunOnDisplay(const std::vector<std::string>& argv, int* exit_code) {
  ProgramRun run = RunToEnd(argv);
  if (exit_code != nullptr) *exit_code = run.exit_code;
  if (run.exit_code != 0) return "";
  std::string out = run.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace pelquin::testing
