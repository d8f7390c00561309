#pragma once

namespace pelquin::platform {

// Installs the handlers of the fatal signals that write the crash report.
void InstallPosixCrashReport();

}  // namespace pelquin::platform
