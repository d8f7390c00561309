/*
 * Turns one raw reply line into a map entry, working on bytes and converting only the value at the
 * end. That order works because the second byte of a GBK character is 0x40 or above, so it is
 * never mistaken for a comma, colon or line end.
 */
#include "face/face_reply.h"

#include "platform/env.h"

namespace pelquin::face {

bool AddReplyLine(std::string_view line, ReplyValues* values) {
  std::string text;
  text.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ',') continue;
    if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
      ++i;
      continue;
    }
    text.push_back(line[i]);
  }
  // A lone line feed ends the line but is not part of the value.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const size_t next = text.find(':', colon + 1);
  const std::string key = text.substr(0, colon);
  // For "detect_stat:a:b" the colons are at 11 and 13, so the length is 13 - 11 - 1 = 1, giving
  // "a".
  const std::string value = text.substr(colon + 1, next == std::string::npos ? next : next - colon - 1);
  (*values)[key] = platform::Env::Default()->ConvertText(value, platform::TextEncoding::kGbk,
                                                         platform::TextEncoding::kUtf8);
  return true;
}

}  // namespace pelquin::face
