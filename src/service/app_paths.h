// The per-user data folder, the executable's folder and small file checks.
#pragma once

#include <string>

#include "platform/env.h"

namespace pelquin::service {

// The data folder with "/" separators ("$APPDATA/Morvenca" and the like).
std::string getAppDataPath();
// Makes sure the data folder exists (made for its owner alone) and returns
// it in the native form.
std::string getAppDataDirectory();
// At start: the data folder is made when missing, and one that exists
// (made by an older build, open to everyone) is made its owner's alone.
platform::Status SecureDataFolder();
// A file inside the data folder, in the native form; the folder is created.
std::string dataFile(const std::string& name);

// The folder of the service's working files (a portrait on its way into an
// answer, the card faces' pictures) inside the data folder: the service's
// alone, its owner's alone, created when missing. Nothing else is kept
// there, so whatever lies in it at start was left by an earlier run.
std::string workingFolder();
// A file inside the working folder; the folder is created.
std::string workingFile(const std::string& name);

// true when the path's status can be read.
bool isExist(const std::string& path);
// Creates the folder with its missing parents when it does not exist.
platform::Status createFile(const std::string& path);
// The absolute folder of the program; empty text (and a log line) when it
// cannot be made absolute.
std::string getCurrentDirectory();
// (true, ok) exists; (false, ok) does not; (false, error) could not tell.
bool PathExists(const std::string& path, platform::Status* error);

}  // namespace pelquin::service
