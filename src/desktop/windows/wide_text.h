// Texts are UTF-8 throughout the program; the window manager's W functions
// take UTF-16. Windows-only helpers of the desktop.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace pelquin::desktop {

// UTF-16 for a W function. Invalid UTF-8 becomes U+FFFD, and so does a NUL,
// which would otherwise end the text early for functions that take it
// NUL-terminated.
std::wstring WideFromUtf8(std::string_view text);

// The calling thread's last system error as an error status: `what` failed,
// followed by the system's text for it.
platform::Status LastErrorStatus(std::string_view what);

}  // namespace pelquin::desktop
