// The reference photo of a face match from a POST body: JSON {"image": ...},
// XML <...><image>...</image></...>, or a form (form-encoded or multipart)
// field "image", chosen by the beginning of the content type. JSON keys and
// XML elements bind in any letter case; a null photo, or a body that is
// null, is an empty photo. Parsing apart from the request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelquin::webapi {

struct FaceMatchReq {
  std::string Img;  // base64 of a BMP or JPEG file
};

// The request from a JSON or XML body; nothing for an empty body, another
// content type, or a body that does not parse. Form bodies are read by the
// request's form values.
std::optional<FaceMatchReq> FaceRequestFromDocument(std::string_view content_type,
                                                     std::string_view body);

// Whether the content type is one of the two form types.
bool IsFormContentType(std::string_view content_type);

}  // namespace pelquin::webapi
