#include "platform/windows/error_windows.h"

#include <windows.h>

#include "platform/windows/text_windows.h"

namespace pelquin::platform {

namespace {

// The text in one language, or empty when the system has none in it.
std::wstring FormatIn(DWORD error, DWORD language) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

}  // namespace

std::string SystemErrorText(unsigned long error) {
  // Asking for the text is no failure of the caller's: its last error stays.
  DWORD saved = GetLastError();
  // US English first, so that logs read alike on every machine; a system
  // without it answers in its own language (0: the system's choice).
  std::wstring text = FormatIn(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = FormatIn(error, 0);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  SetLastError(saved);
  if (text.empty()) return "Unknown error " + std::to_string(error);
  return Narrow(text);
}

Status ErrorStatus(unsigned long error, const std::string& context) {
  std::string text = SystemErrorText(error);
  int code = error == 0 ? -1 : static_cast<int>(error);
  return Status::Error(code, context.empty() ? text : context + ": " + text);
}

Status LastErrorStatus(const std::string& context) { return ErrorStatus(GetLastError(), context); }

}  // namespace pelquin::platform
