// The nationality codes of foreigner cards and their country names: two
// parallel lists, entry i of one belonging to entry i of the other. The list
// is the service's own (not ISO 3166 throughout) and is compared exactly.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pelquin::readerdll {

inline constexpr size_t kCountryCount = 241;

extern const std::array<std::string_view, kCountryCount> codeArray;
extern const std::array<std::string_view, kCountryCount> contryArray;

// The index of the first entry whose code equals `code` exactly, or -1.
int FindCountry(std::string_view code);

// The nation text of a foreigner card: the country name, "/", the code; for
// an unknown code "编码错/" and the code.
std::string CountryNation(std::string_view code);

}  // namespace pelquin::readerdll
