/*
 * Fills in and registers a window class, so that each window of a kind can ask for it before it is
 * created.
 */
#include "desktop/windows/window_class.h"

#include "desktop/windows/wide_text.h"

namespace pelquin::desktop {

platform::Status RegisterWindowClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = name;
  // When the name is already taken, the earlier class stays as it was, its procedure included.
  if (RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
    return platform::Status::Ok();
  }
  return LastErrorStatus("cannot register the window class");
}

}  // namespace pelquin::desktop
