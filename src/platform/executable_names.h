// How this system names program files: "AIFaceDemo" here, "AIFaceDemo.exe"
// on Windows.
#pragma once

#include <string>
#include <string_view>

namespace pelquin::platform {

// "" on POSIX systems, ".exe" on Windows.
extern const char* const kExecutableSuffix;

inline std::string ExecutableFileName(std::string_view stem) {
  return std::string(stem) + kExecutableSuffix;
}

}  // namespace pelquin::platform
