#include "webapi/push/payload.h"

#include <cstdint>

namespace pelquin::webapi::push {

namespace {

// The byte length of the UTF-8 sequence at `text[i]` and its UTF-16 units
// (1 or 2); 0 bytes when it is not a valid, shortest-form sequence.
struct Step {
  size_t bytes;
  size_t units;
};

Step NextCharacter(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  auto continuation = [&](size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
  uint8_t lead = byte(i);
  if (lead < 0x80) return {1, 1};
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(i + 1) ? Step{2, 1} : Step{0, 0};
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(i + 1) || !continuation(i + 2)) return {0, 0};
    uint8_t second = byte(i + 1);
    if (lead == 0xE0 && second < 0xA0) return {0, 0};   // overlong
    if (lead == 0xED && second >= 0xA0) return {0, 0};  // surrogate halves
    return {3, 1};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return {0, 0};
    uint8_t second = byte(i + 1);
    if (lead == 0xF0 && second < 0x90) return {0, 0};  // overlong
    if (lead == 0xF4 && second >= 0x90) return {0, 0};  // above U+10FFFF
    return {4, 2};
  }
  return {0, 0};
}

}  // namespace

std::optional<size_t> Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    Step step = NextCharacter(utf8, i);
    if (step.bytes == 0) return std::nullopt;
    units += step.units;
    i += step.bytes;
  }
  return units;
}

std::string EncodePayload(const std::vector<std::string>& packets) {
  std::string out;
  for (const std::string& packet : packets) {
    out += std::to_string(Utf16Length(packet).value_or(packet.size()));
    out += ':';
    out += packet;
  }
  return out;
}

bool DecodePayload(std::string_view body, std::vector<std::string>* packets) {
  // No length is longer than the body itself; this also keeps the number
  // from overflowing.
  const size_t max_digits = std::to_string(body.size()).size();
  packets->clear();
  size_t i = 0;
  while (i < body.size()) {
    size_t length = 0;
    size_t digits = 0;
    while (i < body.size() && body[i] != ':') {
      if (body[i] < '0' || body[i] > '9' || ++digits > max_digits) return false;
      length = length * 10 + static_cast<size_t>(body[i] - '0');
      ++i;
    }
    if (digits == 0 || i == body.size()) return false;
    ++i;  // the colon
    size_t start = i;
    size_t units = 0;
    while (units < length) {
      if (i >= body.size()) return false;
      Step step = NextCharacter(body, i);
      if (step.bytes == 0) return false;
      units += step.units;
      i += step.bytes;
    }
    if (units != length) return false;  // the count ended inside a surrogate pair
    if (length > 0) packets->emplace_back(body.substr(start, i - start));
  }
  return true;
}

}  // namespace pelquin::webapi::push
