// Where the service keeps its log: "logs/pelquin.log" in the data folder,
// rotated, beside the older files of the rotation.
#pragma once

#include <string>

#include "platform/env.h"

namespace pelquin::service {

// The log file's path (native separators).
std::string LogFilePath();

// Makes the log's folder (its owner's alone) and sends the log there from
// now on, rotated at the size the settings give (OpenLogFile). Call once the
// settings are read; on an error the log goes on as before.
platform::Status OpenServiceLogFile();

}  // namespace pelquin::service
