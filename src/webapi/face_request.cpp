#include "webapi/face_request.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "net/multipart_form.h"
#include "net/query.h"

namespace pelquin::webapi {

namespace {

constexpr char kImageKey[] = "image";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::optional<FaceMatchReq> FromJson(std::string_view body) {
  nlohmann::json document = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  FaceMatchReq request;
  auto image = document.find(kImageKey);
  if (image != document.end()) {
    if (!image->is_string()) return std::nullopt;
    request.Img = image->get<std::string>();
  }
  return request;
}

std::optional<FaceMatchReq> FromXml(std::string_view body) {
  pugi::xml_document document;
  if (!document.load_buffer(body.data(), body.size())) return std::nullopt;
  pugi::xml_node root = document.document_element();
  if (!root) return std::nullopt;
  return FaceMatchReq{root.child(kImageKey).text().as_string()};
}

// Every pair must decode: one malformed escape anywhere and the body is no
// form. The first "image" pair gives the photo.
std::optional<FaceMatchReq> FromFormEncoded(std::string_view body) {
  FaceMatchReq request;
  bool found = false;
  while (!body.empty()) {
    const size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    const size_t eq = pair.find('=');
    std::optional<std::string> key = net::PercentDecode(pair.substr(0, eq), true);
    std::optional<std::string> value =
        net::PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!key || !value) return std::nullopt;
    if (!found && *key == kImageKey) {
      request.Img = std::move(*value);
      found = true;
    }
  }
  return request;
}

std::optional<FaceMatchReq> FromMultipart(std::string_view content_type, std::string_view body) {
  std::optional<std::string> boundary = net::MultipartBoundary(content_type);
  if (!boundary) return std::nullopt;
  auto parts = net::ParseMultipartForm(body, *boundary);
  if (!parts) return std::nullopt;
  for (net::FormPart& part : *parts) {
    if (part.name == kImageKey) return FaceMatchReq{std::move(part.data)};
  }
  return FaceMatchReq{};
}

}  // namespace

std::optional<FaceMatchReq> FaceRequestFromBody(std::string_view content_type,
                                                std::string_view body) {
  if (body.empty()) return std::nullopt;
  if (StartsWith(content_type, "application/json")) return FromJson(body);
  if (StartsWith(content_type, "application/xml")) return FromXml(body);
  if (StartsWith(content_type, "application/x-www-form-urlencoded")) return FromFormEncoded(body);
  if (StartsWith(content_type, "multipart/form-data")) return FromMultipart(content_type, body);
  return std::nullopt;
}

}  // namespace pelquin::webapi
