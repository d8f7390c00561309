// Writing a settings object: header comment, then the sections in creation
// order and their options in position order, every line ended by CR LF.
#include "config/config.h"

namespace pelquin::config {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Every CR LF of the header also starts the next line with the comment
// marker; a lone line feed does not.
std::string CommentedHeader(const std::string& header, const std::string& comment) {
  std::string text = comment;
  size_t from = 0;
  for (size_t at = header.find(kLineEnd); at != std::string::npos;
       at = header.find(kLineEnd, from)) {
    text.append(header, from, at - from);
    text += kLineEnd;
    text += comment;
    from = at + kLineEnd.size();
  }
  text.append(header, from);
  text += kLineEnd;
  return text;
}

}  // namespace

std::string Config::Render(const std::string& header) const {
  std::string text;
  if (!header.empty()) text = CommentedHeader(header, comment_);
  for (const std::string& name : Sections()) {
    const Section& section = sections_.at(name);
    if (name == kDefaultSection && section.options.empty()) continue;
    text += kLineEnd;
    text += "[" + name + "]";
    text += kLineEnd;
    // Options() is in position order; each position holds at most one option.
    for (const std::string& option : Options(name)) {
      text += option + separator_ + section.options.at(option).value;
      text += kLineEnd;
    }
  }
  text += kLineEnd;
  return text;
}

Error Config::WriteFile(const std::string& path, platform::FileAccess access,
                        const std::string& header) {
  platform::Status status = platform::Env::Default()->WriteFile(path, Render(header), access);
  if (!status.ok()) return Error::System(status);
  for (auto& [name, section] : sections_) section.options.clear();
  return Error::Ok();
}

}  // namespace pelquin::config
