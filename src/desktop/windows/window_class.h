// Window classes of the desktop, registered once per process.
#pragma once

#include "desktop/windows/win32.h"

#include "platform/env.h"

namespace pelquin::desktop {

// Registers a class of this module with `procedure`; a class already
// registered under that name (a second window of the kind) is no error.
platform::Status RegisterWindowClass(const wchar_t* name, WNDPROC procedure);

}  // namespace pelquin::desktop
