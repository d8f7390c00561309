#include "service/single_instance.h"

#include "platform/executable_names.h"
#include "service/logger.h"

namespace pelquin::service {

int CountServiceInstances(const std::vector<platform::ProcessInfo>& processes) {
  // The executable's file name with its suffix ("Pelquin.exe" on Windows):
  // a copy saved under a longer name counts, the installer
  // ("Pelquin-setup-x64.exe") and other programs of the project do not.
  const std::string name = platform::ExecutableFileName(platform::kServiceExecutableName);
  int count = 0;
  for (const auto& p : processes) {
    if (p.name.find(name) != std::string::npos) ++count;
  }
  return count;
}

bool AnotherInstanceRuns() {
  auto* env = platform::Env::Default();
  std::vector<platform::ProcessInfo> processes;
  if (!env->ListProcesses(&processes).ok()) return false;
  // Through the log's queue, which never waits for a standard output or
  // error that nobody reads.
  for (const auto& p : processes) {
    Log("ProcessName : " + p.name);
    Log("ProcessID : " + std::to_string(p.id));
  }
  return CountServiceInstances(processes) > 1;
}

}  // namespace pelquin::service
