/*
 * Looks up values in form-encoded text by scanning it anew for each lookup, comparing keys as it
 * decodes them and building no table. Find rests on FindEncoded, which yields a view that the
 * decoding iterator turns into characters. That iterator checks nothing itself, so
 * PercentEscapesWhole has to hold for the text first, as FindEncoded makes sure. Take adds the key
 * to the list of taken keys, which FindEncoded consults before any pair.
 */
#include "net/query.h"

namespace pelquin::net {

namespace {
// Gives -1 for a character that is no hexadecimal digit; PercentDecodingIterator does not test for
// it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `raw` decodes, as a form key, to exactly `key` (which is not
// empty); decoded character by character, nothing built.
bool DecodesTo(std::string_view raw, std::string_view key) {
  size_t matched = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Both digits must lie inside the key: for "%4", i + 2 equals the size, so nothing matches
      // and the pair is passed over.
      if (i + 2 >= raw.size()) return false;
      const int hi = HexValue(raw[i + 1]);
      const int lo = HexValue(raw[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+') {
      c = ' ';
    }
    // The size is compared first, so that key[matched] stays in range when `raw` decodes to more
    // characters than `key` has.
    if (matched == key.size() || key[matched] != c) return false;
    ++matched;
  }
  // Catches a `raw` that is only a prefix, such as "ab" for "abc".
  return matched == key.size();
}

}  // namespace

bool PercentEscapesWhole(std::string_view text) {
  // Steps past the two digits just checked: "%41%42" is tested at 0 and 3, and the search from 6
  // finds nothing.
  for (size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 3)) {
    if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  // Decoding never lengthens text, so this one reservation is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

char PercentDecodingIterator::operator*() const {
  // Must come first: in decoded text "+" and "%" stand for themselves.
  if (decoded_) return *at_;
  if (*at_ == '+') return ' ';
  if (*at_ != '%') return *at_;
  return static_cast<char>(HexValue(at_[1]) * 16 + HexValue(at_[2]));
}

// No copy of an empty query: most requests have none.
QueryParams::QueryParams(std::string_view query)
    : text_(query.empty() ? nullptr : std::make_shared<const std::string>(query)) {}

QueryParams::QueryParams(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}

std::optional<std::string> QueryParams::Find(std::string_view key) const {
  const std::optional<EncodedValue> value = FindEncoded(key);
  if (!value) return std::nullopt;
  if (value->decoded) return std::string(value->text);
  // The iterators compare by position alone; whole escapes make the steps of three land exactly on
  // the end.
  return std::string(DecodedBegin(*value), DecodedEnd(*value));
}

std::optional<EncodedValue> QueryParams::FindEncoded(std::string_view key) const {
  if (key.empty()) return std::nullopt;
  for (const std::string& taken : taken_) {
    if (taken == key) return EncodedValue{};
  }
  for (const auto& [name, value] : pairs_) {
    if (name == key) return EncodedValue{value, true};
  }
  std::string_view rest = text_ ? std::string_view(*text_) : std::string_view();
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (!DecodesTo(pair.substr(0, eq), key)) continue;
    // A key without "=" counts as present with an empty value.
    const std::string_view value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    // A pair with a malformed escape is dropped.
    if (PercentEscapesWhole(value)) return EncodedValue{value, false};
  }
  return std::nullopt;
}

std::string QueryParams::Take(std::string_view key) {
  for (const std::string& taken : taken_) {
    if (taken == key) return std::string();
  }
  std::string value;
  bool found = false;
  for (auto& [name, pair_value] : pairs_) {
    if (name == key) {
      // The name stays in pairs_ with a moved-from value, which is why lookups ask taken_ before
      // pairs_.
      value = std::move(pair_value);
      found = true;
      break;
    }
  }
  if (!found) value = Find(key).value_or(std::string());
  // Recorded only after the lookup above, since Find answers empty text for a key already listed
  // here.
  taken_.emplace_back(key);
  return value;
}

}  // namespace pelquin::net
