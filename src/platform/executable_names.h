// How this system names program files: "AIFaceDemo" here, "AIFaceDemo.exe"
// on Windows.
#pragma once

#include <string>
#include <string_view>

namespace pelquin::platform {

// The service's executable without the system's suffix. The single-instance
// rule counts running processes whose name holds its file name ("Pelquin",
// "Pelquin.exe" on Windows), so a copy under a longer name counts too.
extern const char* const kServiceExecutableName;

// "" on POSIX systems, ".exe" on Windows.
extern const char* const kExecutableSuffix;

inline std::string ExecutableFileName(std::string_view stem) {
  return std::string(stem) + kExecutableSuffix;
}

}  // namespace pelquin::platform
