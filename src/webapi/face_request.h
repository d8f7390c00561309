// The reference photo of a face match from a POST body: JSON {"image": ...},
// XML <...><image>...</image></...>, or a form (form-encoded or multipart)
// field "image", chosen by the beginning of the content type. Parsing apart
// from the request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelquin::webapi {

struct FaceMatchReq {
  std::string Img;  // base64 of a BMP or JPEG file
};

// The request from a POST body; nothing for an empty body, another content
// type, or a body that does not parse as its type says: JSON or XML that
// does not read, a multipart type without a boundary or a body that is no
// complete multipart form, a form-encoded body with a malformed escape.
// A body that parses but has no image gives an empty one.
std::optional<FaceMatchReq> FaceRequestFromBody(std::string_view content_type,
                                                std::string_view body);

}  // namespace pelquin::webapi
