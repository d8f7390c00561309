/*
 * Places the log in a "logs" folder inside the data folder: OpenServiceLogFile makes that folder,
 * then hands the path and the configured size to OpenLogFile.
 */
#include "service/log_file.h"

#include "service/app_paths.h"
#include "service/logger.h"
#include "service/settings.h"

namespace pelquin::service {

namespace {
constexpr const char* kLogFolderName = "logs";
constexpr const char* kLogFileName = "pelquin.log";

std::string LogFolder() {
  return platform::Env::Default()->JoinPath(getAppDataDirectory(), kLogFolderName);
}
}  // namespace

std::string LogFilePath() { return platform::Env::Default()->JoinPath(LogFolder(), kLogFileName); }

platform::Status OpenServiceLogFile() {
  platform::Status s = platform::Env::Default()->CreatePrivateFolder(LogFolder());
  if (!s.ok()) return s;
  // The size is passed by value, so later changes to settings() do not reach this file.
  OpenLogFile(LogFilePath(), settings().logFileBytes);
  return platform::Status::Ok();
}

}  // namespace pelquin::service
