// multipart/form-data bodies (RFC 7578), as browsers send a FormData: the
// named parts in order, parsing apart from any I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelquin::net {

struct FormPart {
  std::string name;
  std::string filename;      // empty for a plain field
  std::string content_type;  // empty when the part names none
  std::string data;
};

// Bounds on what one body may make the parser do: the header block of one
// part, the parameters of one header value ("form-data; name=...") and the
// parts of one body. A body beyond them is no form.
inline constexpr size_t kPartHeaderLimit = 8 * 1024;
inline constexpr size_t kHeaderParameterLimit = 16;
inline constexpr size_t kFormPartLimit = 1000;

// The boundary of a "multipart/form-data; boundary=..." content type
// (quoted or not); nothing for any other type.
std::optional<std::string> MultipartBoundary(std::string_view content_type);

// The parts of `body`; nothing when it is not a complete multipart body
// with that boundary (a missing closing delimiter, a part without a
// Content-Disposition name, a bound above exceeded).
std::optional<std::vector<FormPart>> ParseMultipartForm(std::string_view body,
                                                        std::string_view boundary);

}  // namespace pelquin::net
