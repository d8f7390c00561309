// The service's working files in a folder it owns: the names the portrait
// files take from a card number, and their removal after use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// While it lives, the exact files a portrait decode beside the program is
// about to write stand recorded in the working folder: the program's folder
// also holds the user's own files, and a read the service could not finish
// (a crash, a power cut) is cleaned up at the next start by these names
// alone. The record goes when the object does, once the files are removed.
class FilesBesideProgram {
 public:
  explicit FilesBesideProgram(const std::vector<std::string>& paths);
  ~FilesBesideProgram();
  FilesBesideProgram(const FilesBesideProgram&) = delete;
  FilesBesideProgram& operator=(const FilesBesideProgram&) = delete;
};

// At start: makes the working folder its owner's alone and empties it, and
// removes the files a FilesBesideProgram record names beside the program.
// One log line tells how many files went from which folder (no names: they
// may be card numbers).
void RemoveWorkingFiles();

}  // namespace pelquin::readerdll
