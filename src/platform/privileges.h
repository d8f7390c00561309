// Whether the process runs with the system's administrator rights (root
// here, an elevated administrator on Windows).
#pragma once

namespace pelquin::platform {

bool RunningAsAdministrator();

}  // namespace pelquin::platform
