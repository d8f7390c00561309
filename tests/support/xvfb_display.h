// A virtual X display of the test's own (Xvfb), so that desktop tests run
// the same on a machine without a display and never open windows on a
// developer's screen. DISPLAY points at it while the object lives.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace pelquin::testing {

class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();  // ends Xvfb and restores DISPLAY

  // false (with the reason in error()) when Xvfb did not come up.
  bool ok() const { return child_ != nullptr; }
  const std::string& error() const { return error_; }
  // ":N"
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
  std::string name_;
  std::string error_;
  bool had_display_ = false;
  std::string old_display_;
};

// Runs a program of the X tools (xdotool and the like) on the display that
// DISPLAY names; its standard output without the final line feed, or "" when
// it failed.
std::string RunOnDisplay(const std::vector<std::string>& argv, int* exit_code = nullptr);

}  // namespace pelquin::testing
