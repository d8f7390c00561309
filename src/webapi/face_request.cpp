#include "webapi/face_request.h"

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "net/http_types.h"

namespace pelquin::webapi {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Reads {"image": TEXT, ...} as the parser's events come, without building
// the document: every other value, however large or deeply nested, is only
// stepped over. As with a document, the last "image" key counts.
class ImageReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // A null photo is an empty one, and so is a body that is null.
  bool null() override {
    if (depth_ == 0) {
      top_null_ = true;
      return true;
    }
    if (depth_ == 1 && in_image_) {
      image_.clear();
      image_is_text_ = true;
      in_image_ = false;
      return true;
    }
    return Value();
  }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool string(string_t& text) override {
    if (depth_ == 1 && in_image_) {
      image_ = std::move(text);  // the parser's buffer: it starts afresh for the next text
      image_is_text_ = true;
      in_image_ = false;
      return true;
    }
    return Value();
  }
  bool start_object(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      // Keys bind in any letter case ("Image" from a C# or Java class).
      in_image_ = net::EqualsIgnoreCase(name, "image");
      seen_image_ = seen_image_ || in_image_;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  // The request, once the whole text has been read as one object.
  std::optional<FaceMatchReq> Request() {
    if (top_null_) return FaceMatchReq{};
    if (!object_ || (seen_image_ && !image_is_text_)) return std::nullopt;
    return FaceMatchReq{std::move(image_)};
  }

 private:
  // A value that is no text: at the top, the text is no object.
  bool Value() {
    if (depth_ == 0) return false;
    if (depth_ == 1 && in_image_) {
      image_is_text_ = false;
      in_image_ = false;
    }
    return true;
  }
  bool Open(bool object) {
    if (depth_ == 0) {
      if (!object) return false;
      object_ = true;
    } else if (depth_ == 1 && in_image_) {
      image_is_text_ = false;
      in_image_ = false;
    }
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int64_t depth_ = 0;
  bool object_ = false;
  bool top_null_ = false;
  bool in_image_ = false;  // the value being read is that of an "image" key
  bool seen_image_ = false;
  bool image_is_text_ = false;
  std::string image_;
};

std::optional<FaceMatchReq> ImageFromJson(std::string_view body) {
  ImageReader reader;
  if (!nlohmann::json::sax_parse(body, &reader)) return std::nullopt;
  return reader.Request();
}

// The XML parser's nodes may take this much memory: the few elements of a
// request fit many times over, while a body of millions of tiny elements is
// refused instead of growing the process by tens of times its size.
constexpr size_t kXmlNodeMemoryLimit = 1 << 20;

// The budget of the thread reading a body; none elsewhere.
thread_local size_t* xml_budget = nullptr;

void* XmlAllocate(size_t size) {
  if (xml_budget != nullptr) {
    if (size > *xml_budget) return nullptr;  // the parser reports it as out of memory
    *xml_budget -= size;
  }
  return std::malloc(size);
}

void XmlFree(void* block) { std::free(block); }

class XmlBudget {
 public:
  explicit XmlBudget(size_t bytes) : left_(bytes) { xml_budget = &left_; }
  ~XmlBudget() { xml_budget = nullptr; }
  XmlBudget(const XmlBudget&) = delete;
  XmlBudget& operator=(const XmlBudget&) = delete;

 private:
  size_t left_;
};

// <ROOT><image>TEXT</image></ROOT> (the element's name in any letter case): read as UTF-8 in a copy of the body,
// out of which the photo is then cut, so that the photo is never copied
// once more.
std::optional<FaceMatchReq> ImageFromXml(std::string_view body) {
  static const bool budgeted = (pugi::set_memory_management_functions(XmlAllocate, XmlFree), true);
  (void)budgeted;
  std::string text(body);
  size_t offset = 0;
  size_t length = 0;
  {
    XmlBudget budget(kXmlNodeMemoryLimit);
    pugi::xml_document document;
    if (!document.load_buffer_inplace(text.data(), text.size(), pugi::parse_default,
                                      pugi::encoding_utf8)) {
      return std::nullopt;
    }
    pugi::xml_node root = document.document_element();
    if (!root) return std::nullopt;
    // The element binds in any letter case, as JSON keys do.
    pugi::xml_node element = root.find_child([](const pugi::xml_node& node) {
      return node.type() == pugi::node_element && net::EqualsIgnoreCase(node.name(), "image");
    });
    const char* image = element.text().as_string();
    length = std::strlen(image);
    if (length == 0) return FaceMatchReq{};
    if (image < text.data() || image >= text.data() + text.size()) {
      return FaceMatchReq{std::string(image, length)};
    }
    offset = static_cast<size_t>(image - text.data());
  }
  text.erase(0, offset);
  text.resize(length);
  return FaceMatchReq{std::move(text)};
}

}  // namespace

bool IsFormContentType(std::string_view content_type) {
  return StartsWith(content_type, "application/x-www-form-urlencoded") ||
         StartsWith(content_type, "multipart/form-data");
}

std::optional<FaceMatchReq> FaceRequestFromDocument(std::string_view content_type,
                                                     std::string_view body) {
  if (body.empty()) return std::nullopt;
  if (StartsWith(content_type, "application/json")) return ImageFromJson(body);
  if (StartsWith(content_type, "application/xml")) return ImageFromXml(body);
  return std::nullopt;
}

}  // namespace pelquin::webapi
