// The recorded calls as `pelquin-sim log` shows them: every call a line, and
// under each beep or prompt the reader sounded, what was heard.
#pragma once

#include <string>

namespace pelquin::sim {

std::string ReadableLog(const std::string& recorded);

}  // namespace pelquin::sim
