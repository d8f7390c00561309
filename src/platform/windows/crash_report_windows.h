#pragma once

namespace pelquin::platform {

// From now on an unhandled exception (invalid memory access, division by
// zero, illegal instruction...) or abort() writes a short report with the
// stack to standard error before the process ends.
void InstallWindowsCrashReport();

}  // namespace pelquin::platform
