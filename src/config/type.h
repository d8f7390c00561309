// The small value types of a settings object.
#pragma once

#include <map>
#include <string>

namespace pelquin::config {

// The marker written in front of every header line. Only these two exist,
// so an invalid marker cannot be asked for.
enum class CommentMarker { kHash, kSemicolon };  // "# " and "; "

// The character written between an option and its value.
enum class Separator { kColon, kEquals };  // ":" and "="

// The section every object holds from its creation; an empty section name
// stands for it.
inline constexpr const char* kDefaultSection = "DEFAULT";

// One option's value and its place among the section's options.
struct ValueRecord {
  int position = 0;  // the section's next free position when last set
  std::string value;
};

// A section: when it was created, where its next option goes, its options.
struct Section {
  int creation = 0;
  int next_position = 0;
  std::map<std::string, ValueRecord> options;
};

}  // namespace pelquin::config
