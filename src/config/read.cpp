// Reading INI text: comments, sections, options and continuation lines.
#include <cstdint>

#include "config/config.h"

namespace pelquin::config {

namespace {

// The reader takes lines of at most this many bytes, line end included.
constexpr size_t kMaxLineBytes = 65536;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsWhiteSpace(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 character of `length` bytes at the start of `bytes`;
// false when it is not a well-formed character of that length.
bool Decode(std::string_view bytes, size_t length, uint32_t* c) {
  if (length == 0 || length > 4 || bytes.size() < length) return false;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr unsigned char kLeadBits[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  if ((byte(0) & ~kLeadMask[length]) != kLeadBits[length]) return false;
  uint32_t value = byte(0) & kLeadMask[length];
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return false;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length]) return false;  // an overlong form is no character
  *c = value;
  return true;
}

size_t LeadLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Removes Unicode white space at the right end; bytes that are not
// well-formed UTF-8 are text and stop the trimming.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    uint32_t c;
    if (!Decode(text.substr(start), text.size() - start, &c) || !IsWhiteSpace(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty()) {
    size_t length = LeadLength(static_cast<unsigned char>(text[0]));
    uint32_t c;
    if (!Decode(text, length, &c) || !IsWhiteSpace(c)) break;
    text.remove_prefix(length);
  }
  return text;
}

std::string Trim(std::string_view text) { return std::string(TrimLeft(TrimRight(text))); }

bool StartsWithBlank(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// A ";" or "#" starts a comment only after a space or a tab; the line is cut
// at the first occurrence of each marker in turn.
std::string_view CutComment(std::string_view line) {
  for (std::string_view marker : {" ;", "\t;", " #", "\t#"}) {
    size_t at = line.find(marker);
    if (at != std::string_view::npos) line = line.substr(0, at);
  }
  return line;
}

std::string_view StripByteOrderMarks(std::string_view line) {
  while (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    line.remove_prefix(kByteOrderMark.size());
  }
  return line;
}

}  // namespace

Error Config::Read(std::string_view contents) {
  std::string section;  // as named in the file; "" is "DEFAULT"
  std::string option;   // the option continuation lines extend
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    size_t raw_length = end == std::string_view::npos ? contents.size() - start : end - start + 1;
    if (raw_length > kMaxLineBytes) return Error::LineTooLong();
    std::string_view line = contents.substr(start, raw_length);
    start += raw_length;
    if (!line.empty() && line.back() == '\n') {
      line.remove_suffix(1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }

    line = StripByteOrderMarks(TrimRight(CutComment(line)));
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;

    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
      AddSection(section);
      option.clear();
      continue;
    }

    if (!section.empty() && !option.empty() && StartsWithBlank(line)) {
      const std::string* present = RawValue(section, option);
      std::string value = present != nullptr ? *present : std::string();
      value += '\n';
      value += Trim(line);
      AddOption(section, option, value);
      continue;
    }

    size_t at = line.find_first_of("=:");
    if (at == std::string_view::npos || at == 0 || StartsWithBlank(line)) {
      return Error::Parse(std::string(line));
    }
    option = Trim(line.substr(0, at));
    AddOption(section, option, Trim(line.substr(at + 1)));
  }
  return Error::Ok();
}

Error ReadDefault(const std::string& path, std::optional<Config>* config) {
  config->reset();
  std::string contents;
  platform::Status status = platform::Env::Default()->ReadFile(path, &contents);
  if (!status.ok()) return Error::System(status);
  Config read = Config::New(CommentMarker::kHash, Separator::kColon, false, true);
  Error error = read.Read(contents);
  if (!error.ok()) return error;
  *config = std::move(read);
  return Error::Ok();
}

}  // namespace pelquin::config
