// Measures the processor time one stand-in call uses, so that a benchmark
// can tell the service's own share of a card read from the devices'. Off
// unless $PELQUIN_SIM_CPU_LOG names a file; each call then appends
// "FUNCTION MICROSECONDS" to it as one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace pelquin::sim {

class CallCpuMeter {
 public:
  explicit CallCpuMeter(std::string_view function) {
    platform::Env* env = platform::Env::Default();
    if (!env->GetVariable("PELQUIN_SIM_CPU_LOG", &path_) || path_.empty()) return;
    function_ = function;
    started_ = env->ThreadCpuMicros();
  }
  ~CallCpuMeter() {
    if (path_.empty()) return;
    platform::Env* env = platform::Env::Default();
    int64_t used = env->ThreadCpuMicros() - started_;
    env->AppendToFile(path_, function_ + " " + std::to_string(used) + "\n", nullptr);
  }
  CallCpuMeter(const CallCpuMeter&) = delete;
  CallCpuMeter& operator=(const CallCpuMeter&) = delete;

 private:
  std::string path_;
  std::string function_;
  int64_t started_ = 0;
};

}  // namespace pelquin::sim
