// HTTP dates (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") to and from
// seconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelquin::net {

std::string FormatHttpDate(int64_t seconds);
// The current time as an HTTP date. Formatted once a second per thread:
// every answer carries one. Valid until this thread's next call.
std::string_view CurrentHttpDate();
std::optional<int64_t> ParseHttpDate(std::string_view text);

}  // namespace pelquin::net
