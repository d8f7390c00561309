// Windows hands a program one command line, not a list of arguments; the
// program splits it again (CommandLineToArgvW, or the C runtime by the
// same rules). This quotes a list so that the split gives it back.
#pragma once

#include <string>
#include <vector>

namespace pelquin::platform {

std::wstring CommandLine(const std::vector<std::wstring>& argv);

}  // namespace pelquin::platform
