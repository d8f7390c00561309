#include "codec/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace pelquin::codec {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotInAlphabet = -1;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (int8_t& value : table) value = kNotInAlphabet;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

// The two symbols of every 12-bit value: half a group of three bytes in one
// lookup.
constexpr std::array<char, 2 * 4096> MakePairTable() {
  std::array<char, 2 * 4096> table{};
  for (int v = 0; v < 4096; ++v) {
    table[2 * v] = kAlphabet[v >> 6];
    table[2 * v + 1] = kAlphabet[v & 63];
  }
  return table;
}
constexpr std::array<char, 2 * 4096> kPairTable = MakePairTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  // Written into a buffer of the final size: portraits and card faces run
  // to tens of kilobytes, and a growth check per character showed up in
  // every read's profile.
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  char* out = text.data();
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, out += 4) {
    uint32_t group = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    std::memcpy(out, &kPairTable[2 * (group >> 12)], 2);
    std::memcpy(out + 2, &kPairTable[2 * (group & 0xFFF)], 2);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = uint32_t{in[i]} << 16;
    if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
    out[0] = kAlphabet[group >> 18 & 63];
    out[1] = kAlphabet[group >> 12 & 63];
    out[2] = rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    out[3] = '=';
  }
  return text;
}

namespace {

// Decodes whole groups of four symbols into `out` until the end or the
// first group that is not valid base64; true when all of the text was.
bool DecodeGroups(std::string_view text, std::string* out) {
  std::string symbols;
  symbols.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') symbols += c;
  }
  out->reserve(symbols.size() / 4 * 3);
  const size_t whole = symbols.size() / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) {
    bool last_group = i + 4 == symbols.size();
    // "=" may stand only in the last one or two places of the last group.
    size_t padding = 0;
    if (last_group && symbols[i + 3] == '=') padding = symbols[i + 2] == '=' ? 2 : 1;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      if (k >= 4 - padding) {
        group <<= 6;
        continue;
      }
      int8_t value = kDecodeTable[static_cast<uint8_t>(symbols[i + k])];
      if (value == kNotInAlphabet) return false;
      group = group << 6 | static_cast<uint32_t>(value);
    }
    *out += static_cast<char>(group >> 16 & 0xFF);
    if (padding < 2) *out += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) *out += static_cast<char>(group & 0xFF);
  }
  return whole == symbols.size();
}

}  // namespace

bool Base64Decode(std::string_view text, std::string* bytes) {
  bytes->clear();
  std::string out;
  if (!DecodeGroups(text, &out)) return false;
  *bytes = std::move(out);
  return true;
}

std::string Base64DecodePrefix(std::string_view text) {
  std::string out;
  DecodeGroups(text, &out);
  return out;
}

}  // namespace pelquin::codec
