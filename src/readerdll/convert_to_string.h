// Conversion of text between character sets named as the platform names them.
#pragma once

#include <string>
#include <string_view>

namespace pelquin::readerdll {

// Decodes `text` from the character set `src` into Unicode, then reads the
// resulting UTF-8 bytes as text in `dst` and decodes them again; returns that
// as UTF-8. With "gbk" and "utf-8" this turns GBK text into UTF-8 text.
// Invalid bytes become U+FFFD. Names: "utf-8", "gbk", "utf-16le", any case
// ("utf8" too); with a name outside these the text comes back unchanged.
std::string ConvertToString(std::string_view text, std::string_view src, std::string_view dst);

}  // namespace pelquin::readerdll
