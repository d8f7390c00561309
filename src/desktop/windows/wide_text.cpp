/*
 * Converts the program's UTF-8 texts to UTF-16 and turns a failed system call into a status
 * carrying the system's own text.
 */
#include "desktop/windows/wide_text.h"

#include "desktop/windows/win32.h"

#include <algorithm>

namespace pelquin::desktop {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  // The length is passed explicitly, so NULs inside the text get this far.
  std::replace(wide.begin(), wide.end(), L'\0', L'\xFFFD');
  return wide;
}

platform::Status LastErrorStatus(std::string_view what) {
  // Read first: building the message below could change the thread's error number.
  DWORD error = GetLastError();
  // A failure that set no error number still has to read as a failure.
  int code = error != 0 ? static_cast<int>(error) : -1;
  std::string message(what);
  if (error != 0) message += ": " + platform::Env::Default()->ErrorText(static_cast<int>(error));
  return platform::Status::Error(code, message);
}

}  // namespace pelquin::desktop
