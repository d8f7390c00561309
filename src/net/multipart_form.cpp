#include "net/multipart_form.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace pelquin::net {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A header value such as `form-data; name="list"; filename="a.txt"`, read
// once from left to right: the type, then the parameters with their names
// in lower case. A quoted value may hold ";", "=" and backslash escapes.
// Empty and valueless parameters are passed over, as before them senders
// and readers have long done. Nothing when a quoted value is not closed or
// there are more than kHeaderParameterLimit parameters.
struct HeaderValue {
  std::string type;
  std::vector<std::pair<std::string, std::string>> parameters;

  // The first value of `name` (lower case); nothing when absent.
  std::optional<std::string> Parameter(std::string_view name) const {
    for (const auto& [key, value] : parameters) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

std::optional<HeaderValue> ReadHeaderValue(std::string_view text) {
  HeaderValue header;
  size_t at = text.find(';');
  header.type = Lower(Trim(text.substr(0, at)));
  size_t slots = 0;
  while (at < text.size()) {
    ++at;  // past the ";"
    if (++slots > kHeaderParameterLimit) return std::nullopt;
    while (at < text.size() && IsBlank(text[at])) ++at;
    const size_t name_start = at;
    while (at < text.size() && text[at] != '=' && text[at] != ';') ++at;
    if (at == text.size() || text[at] == ';') continue;  // no value
    std::string name = Lower(Trim(text.substr(name_start, at - name_start)));
    ++at;  // past the "="
    while (at < text.size() && IsBlank(text[at])) ++at;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      bool closed = false;
      for (++at; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) {
          value.push_back(text[++at]);
        } else if (text[at] == '"') {
          closed = true;
          ++at;
          break;
        } else {
          value.push_back(text[at]);
        }
      }
      if (!closed) return std::nullopt;
      at = std::min(text.find(';', at), text.size());  // anything after the quotes is ignored
    } else {
      const size_t value_start = at;
      at = std::min(text.find(';', at), text.size());
      value = std::string(Trim(text.substr(value_start, at - value_start)));
    }
    if (!name.empty()) header.parameters.emplace_back(std::move(name), std::move(value));
  }
  return header;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view content_type) {
  auto header = ReadHeaderValue(content_type);
  if (!header || header->type != "multipart/form-data") return std::nullopt;
  auto boundary = header->Parameter("boundary");
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  return boundary;
}

std::optional<std::vector<FormPart>> ParseMultipartForm(std::string_view body,
                                                        std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  // The first delimiter may follow a preamble; every later one starts a line.
  size_t at = body.rfind(delimiter, 0) == 0 ? 0 : body.find("\r\n" + delimiter);
  if (at == std::string_view::npos) return std::nullopt;
  at += (at == 0 ? 0 : 2) + delimiter.size();
  const std::string next = "\r\n" + delimiter;
  std::vector<FormPart> parts;
  for (;;) {
    if (body.substr(at, 2) == "--") return parts;  // the closing delimiter
    // The rest of the delimiter line (blanks allowed), then the part's headers.
    size_t line_end = body.find("\r\n", at);
    if (line_end == std::string_view::npos || !Trim(body.substr(at, line_end - at)).empty()) {
      return std::nullopt;
    }
    if (parts.size() == kFormPartLimit) return std::nullopt;
    // The header block ends within its bound or the body is no form.
    const std::string_view within = body.substr(0, line_end + 2 + kPartHeaderLimit + 4);
    size_t headers_end = within.find("\r\n\r\n", line_end);
    if (headers_end == std::string_view::npos) return std::nullopt;
    FormPart part;
    bool named = false;
    std::string_view headers = body.substr(line_end + 2, headers_end - line_end - 2);
    while (!headers.empty()) {
      size_t end = headers.find("\r\n");
      std::string_view line = headers.substr(0, end);
      headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      const std::string name = Lower(Trim(line.substr(0, colon)));
      std::string_view value = Trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        auto disposition = ReadHeaderValue(value);
        if (!disposition || disposition->type != "form-data") return std::nullopt;
        auto field = disposition->Parameter("name");
        if (!field) return std::nullopt;
        part.name = std::move(*field);
        part.filename = disposition->Parameter("filename").value_or("");
        named = true;
      } else if (name == "content-type") {
        part.content_type = std::string(value);
      }
    }
    if (!named) return std::nullopt;
    const size_t data_start = headers_end + 4;
    const size_t data_end = body.find(next, data_start);
    if (data_end == std::string_view::npos) return std::nullopt;
    part.data = std::string(body.substr(data_start, data_end - data_start));
    parts.push_back(std::move(part));
    at = data_end + next.size();
  }
}

}  // namespace pelquin::net
