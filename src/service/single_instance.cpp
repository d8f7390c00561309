#include "service/single_instance.h"

#include "platform/executable_names.h"

namespace pelquin::service {

int CountServiceInstances(const std::vector<platform::ProcessInfo>& processes) {
  int count = 0;
  for (const auto& p : processes) {
    if (p.name.find(platform::kServiceExecutableName) != std::string::npos) ++count;
  }
  return count;
}

bool AnotherInstanceRuns() {
  auto* env = platform::Env::Default();
  std::vector<platform::ProcessInfo> processes;
  if (!env->ListProcesses(&processes).ok()) return false;
  std::string listing;
  for (const auto& p : processes) {
    listing += "ProcessName : " + p.name + "\nProcessID : " + std::to_string(p.id) + "\n";
  }
  env->WriteStdout(listing);
  return CountServiceInstances(processes) > 1;
}

}  // namespace pelquin::service
