// The service's settings file, config.ini in the per-user data folder.
#pragma once

#include <string>

namespace pelquin::service {

// Fills settings() from config.ini, or writes the file with its defaults
// when there is none and fills the defaults. A file that exists but cannot
// be read or parsed is left as it is: one log line names it and the reason,
// and the defaults are used for this run.
void getConfigPorts();

// The explanatory comment written at the top of a new config.ini, naming the
// file's own path.
std::string ConfigFileHeader(const std::string& config_path);

}  // namespace pelquin::service
