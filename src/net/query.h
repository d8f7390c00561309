// Form-encoded query strings: percent escapes and "+" for a blank.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelquin::net {

// Whether every "%" of `text` starts an escape of two hexadecimal digits.
bool PercentEscapesWhole(std::string_view text);

// Decodes percent escapes (and "+" as a blank when `plus_is_space`);
// nothing when an escape is malformed.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

// A value as it stands in its query or form body: its percent escapes (and
// "+" for a blank) not yet decoded unless `decoded`. A reader of a large
// value walks its characters with DecodedBegin/DecodedEnd instead of
// building a decoded copy.
struct EncodedValue {
  std::string_view text;
  bool decoded = true;
};

// Walks text whose every "%" starts an escape of two hexadecimal digits
// (PercentEscapesWhole), giving the decoded characters, "+" as a blank.
class PercentDecodingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  PercentDecodingIterator() = default;
  PercentDecodingIterator(const char* at, bool decoded) : at_(at), decoded_(decoded) {}

  char operator*() const;
  PercentDecodingIterator& operator++() {
    at_ += (!decoded_ && *at_ == '%') ? 3 : 1;
    return *this;
  }
  PercentDecodingIterator operator++(int) {
    PercentDecodingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const PercentDecodingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  bool decoded_ = true;
};

inline PercentDecodingIterator DecodedBegin(const EncodedValue& value) {
  return PercentDecodingIterator(value.text.data(), value.decoded);
}
inline PercentDecodingIterator DecodedEnd(const EncodedValue& value) {
  return PercentDecodingIterator(value.text.data() + value.text.size(), value.decoded);
}

// The pairs of a query or form body, separated by "&". A pair whose key or
// value holds a malformed escape is dropped, as is one with an empty key.
// The text is kept as it came and a pair is decoded only when its key is
// looked up, so that a body of millions of tiny pairs costs no more memory
// than its own bytes.
class QueryParams {
 public:
  // Keeps a copy of `query`.
  explicit QueryParams(std::string_view query);
  // Shares `text` with its owner (a request body): a large form is not copied.
  explicit QueryParams(std::shared_ptr<const std::string> text);
  // Pairs already decoded (the fields of a multipart form, say).
  explicit QueryParams(std::vector<std::pair<std::string, std::string>> pairs)
      : pairs_(std::move(pairs)) {}

  // The first value given for `key`; nothing when the key is missing.
  // Empty text once the value has been taken.
  std::optional<std::string> Find(std::string_view key) const;
  // The first value given for `key`, empty text when the key is missing.
  std::string Get(std::string_view key) const { return Find(key).value_or(std::string()); }
  bool Has(std::string_view key) const { return Find(key).has_value(); }
  // The first value given for `key`, handed over once (a decoded pair's
  // value is moved out, not copied); empty text when the key is missing or
  // was taken before.
  std::string Take(std::string_view key);
  // The first value given for `key` as it stands in the text, nothing
  // copied (valid while this object lives); nothing when the key is
  // missing, empty text once taken.
  std::optional<EncodedValue> FindEncoded(std::string_view key) const;

 private:
  std::shared_ptr<const std::string> text_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::vector<std::string> taken_;
};

}  // namespace pelquin::net
