#include "webapi/json_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace pelquin::webapi {

namespace {

const char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte
// there does not start one (overlong forms and surrogates are invalid).
size_t ValidUtf8Length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

// Printable ASCII that goes out as it is: long texts (base64 images) are
// nearly all of it and are copied a run at a time.
constexpr std::array<bool, 256> kPassesUnchanged = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) table[static_cast<unsigned char>(c)] = false;
  return table;
}();
bool PassesUnchanged(unsigned char c) { return kPassesUnchanged[c]; }

// Whether any of the eight bytes of `w` does not pass unchanged: the same
// rule as the table, eight bytes at a time (a card face's base64 is some
// 140 KB, and a byte-at-a-time scan of it showed in every read's profile).
// Each test is the "some byte is zero / below n" bit trick; with no byte
// at or above 0x80 it has no false answer.
bool WordNeedsWork(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = kOnes * 0x80;
  auto has_zero_byte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  auto has_byte = [&](unsigned char c) { return has_zero_byte(w ^ (kOnes * c)); };
  if ((w & kHighs) != 0) return true;                       // not ASCII
  if (((w - kOnes * 0x20) & ~w & kHighs) != 0) return true;  // a control character
  return has_byte('"') || has_byte('\\') || has_byte('<') || has_byte('>') || has_byte('&');
}

// The end of the run of bytes from `i` on that pass unchanged.
size_t UnchangedRunEnd(std::string_view text, size_t i) {
  while (i + sizeof(uint64_t) <= text.size()) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    if (WordNeedsWork(w)) break;
    i += sizeof w;
  }
  while (i < text.size() && PassesUnchanged(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

void AppendJsonString(std::string* out, std::string_view text) {
  out->reserve(out->size() + text.size() + 2);
  out->push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    size_t run = UnchangedRunEnd(text, i);
    if (run > i) {
      out->append(text.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        case '<': out->append("\\u003c"); break;
        case '>': out->append("\\u003e"); break;
        case '&': out->append("\\u0026"); break;
        default:
          if (c < 0x20) {
            out->append("\\u00");
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 0xF]);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    size_t n = ValidUtf8Length(text, i);
    if (n == 0) {
      out->append("\\ufffd");
      ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in older script engines.
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      unsigned char last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xA8 || last == 0xA9) {
        out->append(last == 0xA8 ? "\\u2028" : "\\u2029");
        i += 3;
        continue;
      }
    }
    out->append(text.substr(i, n));
    i += n;
  }
  out->push_back('"');
}

std::string WriteJson(const JsonFields& fields) {
  std::string out;
  size_t estimate = 2;
  for (const auto& [key, value] : fields) estimate += key.size() + value.size() + 6;
  out.reserve(estimate);
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out.push_back(',');
    first = false;
    AppendJsonString(&out, key);
    out.push_back(':');
    AppendJsonString(&out, value);
  }
  out.push_back('}');
  return out;
}

}  // namespace pelquin::webapi
