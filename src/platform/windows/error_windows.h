// The system's error numbers as the platform's Status values.
#pragma once

#include <string>

#include "platform/env.h"

namespace pelquin::platform {

// The system's text for an error number: US English where the system has
// it, else in the system's language; no trailing line break.
std::string SystemErrorText(unsigned long error);

// `context`: the system's text for `error`; code 0 becomes -1, so that the
// status still reads as a failure.
Status ErrorStatus(unsigned long error, const std::string& context);
// The same for the calling thread's last error.
Status LastErrorStatus(const std::string& context);

}  // namespace pelquin::platform
