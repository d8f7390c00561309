// A settings object of INI-style sections and options. It keeps the order in
// which sections and options were created, reads and writes files of this
// form and expands %(option)s and ${ENVIRONMENT} variables when a value is
// read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/error.h"
#include "config/type.h"

namespace pelquin::config {

class Config {
 public:
  // An object holding only the empty "DEFAULT" section. The separator gets
  // one space in front when `pre_space` and one behind when `post_space`.
  static Config New(CommentMarker comment, Separator separator, bool pre_space, bool post_space);

  // Creates the section; false when the name is empty or it exists already.
  bool AddSection(const std::string& section);
  // Sets the option at the end of its section's order (creating the section
  // when missing; "" means "DEFAULT"). true when the option was new.
  bool AddOption(const std::string& section, const std::string& option, const std::string& value);

  // Reads INI text into this object. Stops at the first line that is too
  // long or does not parse; what came before it stays set.
  Error Read(std::string_view contents);

  // The option's value from the section, else from "DEFAULT", with its
  // variables expanded. On an error *value is empty.
  Error String(const std::string& section, const std::string& option, std::string* value) const;

  // Writes the object to `path` (created with `access` when missing,
  // truncated), the header as comment lines first. Each option written is
  // taken out of the object, so a successful write leaves the sections empty.
  Error WriteFile(const std::string& path, platform::FileAccess access, const std::string& header);

  // Section names in creation order, "DEFAULT" first.
  std::vector<std::string> Sections() const;
  // Option names of a section in their order; empty when the section is missing.
  std::vector<std::string> Options(const std::string& section) const;

  const std::string& comment() const { return comment_; }
  const std::string& separator() const { return separator_; }

 private:
  Config() = default;
  // The section stored under `name` ("" meaning "DEFAULT"), or nullptr.
  const Section* FindSection(const std::string& name) const;
  // The unexpanded value from the section, else "DEFAULT"; nullptr when unset.
  const std::string* RawValue(const std::string& section, const std::string& option) const;
  // The text WriteFile puts into the file.
  std::string Render(const std::string& header) const;

  std::string comment_;
  std::string separator_;
  std::map<std::string, Section> sections_;
  int next_section_ = 0;
};

// Reads a file into a new object made with the comment marker "# " and the
// separator ": ". On an error *config is left empty.
Error ReadDefault(const std::string& path, std::optional<Config>* config);

}  // namespace pelquin::config
