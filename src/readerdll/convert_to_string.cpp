/*
 * Maps both character-set names to platform encodings, then decodes twice through platform::Env,
 * the second pass reading the UTF-8 that the first produced.
 */
#include "readerdll/convert_to_string.h"

#include <optional>

#include "platform/env.h"

namespace pelquin::readerdll {
namespace {

std::optional<platform::TextEncoding> EncodingNamed(std::string_view name) {
  std::string lower;
  // Lowers ASCII letters only, so the result does not depend on the locale.
  for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "utf-8" || lower == "utf8") return platform::TextEncoding::kUtf8;
  if (lower == "gbk") return platform::TextEncoding::kGbk;
  if (lower == "utf-16le") return platform::TextEncoding::kUtf16Le;
  return std::nullopt;
}

}  // namespace

std::string ConvertToString(std::string_view text, std::string_view src, std::string_view dst) {
  std::optional<platform::TextEncoding> from = EncodingNamed(src);
  std::optional<platform::TextEncoding> to = EncodingNamed(dst);
  if (!from || !to) return std::string(text);
  platform::Env* env = platform::Env::Default();
  std::string unicode = env->ConvertText(text, *from, platform::TextEncoding::kUtf8);
  // 中 is E4 B8 AD in UTF-8; read as GBK that gives 涓 and a stray AD.
  return env->ConvertText(unicode, *to, platform::TextEncoding::kUtf8);
}

}  // namespace pelquin::readerdll
