// Notes in the call log when a stand-in library is unloaded, so that tests
// can see in which order the service frees its libraries at shutdown. Only
// when PELQUIN_SIM_RECORD_UNLOAD is set at load time: the libraries kept
// mapped until the process ends would otherwise write at every exit.
#pragma once

#include <string>

#include "sim/core/sim_state.h"

namespace pelquin::sim {

class UnloadRecord {
 public:
  explicit UnloadRecord(const char* library) : library_(library) {
    std::string value;
    enabled_ = platform::Env::Default()->GetVariable("PELQUIN_SIM_RECORD_UNLOAD", &value) &&
               !value.empty();
  }
  ~UnloadRecord() {
    if (enabled_) SimState::OpenDefault().Record(std::string("unloaded ") + library_);
  }

 private:
  const char* library_;
  bool enabled_ = false;
};

}  // namespace pelquin::sim
