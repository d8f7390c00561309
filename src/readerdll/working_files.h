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

// What log lines show in place of a card number.
inline constexpr std::string_view kCardNumberMask = "<证件号码>";

// `text` with every occurrence of `card_number` replaced by kCardNumberMask,
// for log lines about files named by it: no ID number goes into a log.
// An empty card number leaves the text as it is.
std::string MaskCardNumber(std::string text, std::string_view card_number);

// Removes the file when its status can be read. A failed removal is logged
// ("file remove Error!" and then the error text, `card_number` masked in
// it); a file whose status cannot be read is left alone, silently.
void removeIfExist(const std::string& path, std::string_view card_number = {});

// Whether `name` is one of the portrait working files a read may leave
// behind when the service ends in the middle of it: a card number's (or the
// fallback name's) ".wlt", ".bmp" or ".jpg", or any "tmp." file.
bool IsPortraitLeftover(std::string_view name);

// At start: removes the portrait leftovers (IsPortraitLeftover) in the data
// folder and in the executable's folder, where an earlier run, or an older
// build that kept them, left them.
void RemovePortraitLeftovers();

}  // namespace pelquin::readerdll
