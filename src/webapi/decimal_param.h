// Decimal number parameters (the matching thresholds): an optional sign,
// digits with an optional point and fraction, an optional exponent. No
// blanks, no "inf", "nan" or hexadecimal, whatever the C library would take.
#pragma once

#include <optional>
#include <string_view>

namespace pelquin::webapi {

// The value of `text` as a 32-bit float, or nothing for empty text, text
// that is not such a number, or a value too large for a float. A value too
// small for one becomes 0, as the nearest float.
std::optional<float> ParseDecimalFloat(std::string_view text);

}  // namespace pelquin::webapi
