// The service's working files in a folder it owns: the names the portrait
// files take from a card number, and their removal after use.
#pragma once

#include <string>
#include <string_view>

namespace pelquin::readerdll {

// The name under which a card's portrait files are written when its card
// number cannot serve as a file name.
inline constexpr std::string_view kFallbackPortraitName = "portrait";

// Whether `name` is a plain file name that stays inside the folder it is
// joined to: not empty, no path separator ("/", "\\", ":" of a drive or
// stream), not "." and no "..", no control characters.
bool IsPlainFileName(std::string_view name);

// The base name of a card's portrait files: the card number itself when it
// is a plain file name, else kFallbackPortraitName. The card number comes
// from the card, so it must never steer a file outside the data folder.
std::string PortraitFileBase(std::string_view card_number);

// Removes the file when its status can be read. A failed removal is logged
// ("file remove Error!" and then the error text); a file whose status
// cannot be read is left alone, silently.
void removeIfExist(const std::string& path);

}  // namespace pelquin::readerdll
