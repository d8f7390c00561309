// The face program's reply: two lines of "key:value" in GBK, parsing apart
// from the exchange.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace pelquin::face {

using ReplyValues = std::map<std::string, std::string>;

// Adds one reply line (its line feed included) to `values`: every "," and
// every CR LF pair is removed, the rest split at ":", and the second field,
// converted from GBK to UTF-8, stored under the first; a later line with
// the same key replaces the value. A line without ":" is outside the
// protocol: false, and nothing is stored.
bool AddReplyLine(std::string_view line, ReplyValues* values);

}  // namespace pelquin::face
