// Text for the W functions: the interface speaks UTF-8, Windows UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace pelquin::platform {

// UTF-16 for a W function; invalid UTF-8 becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-8 of what a W function gave; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// Env::ConvertText: invalid input becomes U+FFFD ('?' in GBK), one for
// each piece that does not convert.
std::string ConvertTextWindows(std::string_view input, TextEncoding from, TextEncoding to);

}  // namespace pelquin::platform
