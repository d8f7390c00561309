#include "net/multipart_form.h"

#include <cctype>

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

// The value of `parameter` in a header value such as
// `form-data; name="list"; filename="a.txt"`; nothing when absent.
std::optional<std::string> Parameter(std::string_view value, std::string_view parameter) {
  size_t at = 0;
  while (at < value.size()) {
    size_t semicolon = value.find(';', at);
    if (semicolon == std::string_view::npos) return std::nullopt;
    at = semicolon + 1;
    std::string_view rest = Trim(value.substr(at));
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    if (Lower(Trim(rest.substr(0, eq))) != parameter) continue;
    std::string_view raw = Trim(rest.substr(eq + 1));
    if (!raw.empty() && raw.front() == '"') {
      std::string out;
      for (size_t i = 1; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
          out.push_back(raw[++i]);
        } else if (raw[i] == '"') {
          return out;
        } else {
          out.push_back(raw[i]);
        }
      }
      return std::nullopt;  // unterminated quotes
    }
    size_t end = raw.find(';');
    return std::string(Trim(raw.substr(0, end)));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view content_type) {
  if (Lower(Trim(content_type.substr(0, content_type.find(';')))) != "multipart/form-data") {
    return std::nullopt;
  }
  auto boundary = Parameter(content_type, "boundary");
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
    size_t headers_end = body.find("\r\n\r\n", line_end);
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
        if (Lower(Trim(value.substr(0, value.find(';')))) != "form-data") return std::nullopt;
        auto field = Parameter(value, "name");
        if (!field) return std::nullopt;
        part.name = *field;
        part.filename = Parameter(value, "filename").value_or("");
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
