// The nation codes a resident card carries (1 to 56, plus two named extras).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pelquin::readerdll {

// Names of the nation codes 1 to 56: entry i names code i + 1.
extern const std::array<std::string_view, 56> nations;

// The nation name for the code text of a resident card: "编码错" when the text
// is no decimal integer, "其他:" and the text as received for codes without
// a name.
std::string GetNation(std::string_view code);

// A code text read as a decimal integer: an optional sign, then digits only.
// false for anything else (empty text, blanks, other characters, overflow).
bool ParseDecimalCode(std::string_view text, long long* value);

}  // namespace pelquin::readerdll
