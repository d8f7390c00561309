// The service's settings file, config.ini in the per-user data folder.
#pragma once

#include <string>

namespace pelquin::service {

// Fills settings() from config.ini, or writes the file with its defaults
// when there is none and fills the defaults. A file that exists but cannot
// be read or parsed is left as it is: one log line names it and the reason,
// and the defaults are used for this run.
void getConfigPorts();

// The path of config.ini: the per-user data folder (created when missing)
// joined with the file name by the native separator.
std::string ConfigFilePath();

}  // namespace pelquin::service
