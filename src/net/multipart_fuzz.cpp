// libFuzzer target: multipart bodies and content types from anyone must be
// read without crashing, within the parser's bounds, and every part's
// bytes must be a piece of the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/multipart_form.h"

using namespace pelquin::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the content type, the rest the body.
  const size_t line_end = input.find('\n');
  const std::string_view type = input.substr(0, line_end);
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  auto boundary = MultipartBoundary(type);
  if (boundary && (boundary->empty() || boundary->size() > 70)) std::abort();
  auto parts = ParseMultipartForm(body, boundary ? *boundary : std::string_view("b"));
  if (!parts) return 0;
  if (parts->size() > kFormPartLimit) std::abort();
  for (const FormPart& part : *parts) {
    if (body.find(part.data) == std::string_view::npos) std::abort();
  }
  return 0;
}
