// What every implementation of the operating-system layer shares.
#include "platform/env.h"

#include "platform/executable_names.h"

namespace pelquin::platform {

const char* const kServiceExecutableName = "Pelquin";

std::string Env::JoinPath(const std::string& folder, const std::string& name) const {
  if (folder.empty()) return name;
  // Windows takes '/' as a separator too: a folder may end with either.
  if (folder.back() == PathSeparator() || folder.back() == '/') return folder + name;
  return folder + PathSeparator() + name;
}

}  // namespace pelquin::platform
