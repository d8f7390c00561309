// How this system names program files: "AIFaceDemo" here, "AIFaceDemo.exe"
// on Windows.
#pragma once

#include <string>
#include <string_view>

namespace pelquin::platform {

// The service's executable without the system's suffix ("Pelquin", and
// "Pelquin.exe" on Windows). The single-instance rule counts running
// processes whose name holds it, so a renamed copy counts too.
extern const char* const kServiceExecutableName;

// "" on POSIX systems, ".exe" on Windows.
extern const char* const kExecutableSuffix;

inline std::string ExecutableFileName(std::string_view stem) {
  return std::string(stem) + kExecutableSuffix;
}

}  // namespace pelquin::platform
