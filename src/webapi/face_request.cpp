#include "webapi/face_request.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

namespace pelquin::webapi {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsFormContentType(std::string_view content_type) {
  return StartsWith(content_type, "application/x-www-form-urlencoded") ||
         StartsWith(content_type, "multipart/form-data");
}

std::optional<FaceMatchReq> FaceRequestFromDocument(std::string_view content_type,
                                                     std::string_view body) {
  if (body.empty()) return std::nullopt;
  FaceMatchReq request;
  if (StartsWith(content_type, "application/json")) {
    nlohmann::json document = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto image = document.find("image");
    if (image != document.end()) {
      if (!image->is_string()) return std::nullopt;
      request.Img = image->get<std::string>();
    }
    return request;
  }
  if (StartsWith(content_type, "application/xml")) {
    pugi::xml_document document;
    if (!document.load_buffer(body.data(), body.size())) return std::nullopt;
    pugi::xml_node root = document.document_element();
    if (!root) return std::nullopt;
    request.Img = root.child("image").text().as_string();
    return request;
  }
  return std::nullopt;
}

}  // namespace pelquin::webapi
