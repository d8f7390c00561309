// Form-encoded query strings: percent escapes and "+" for a blank.
#pragma once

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

 private:
  std::shared_ptr<const std::string> text_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::vector<std::string> taken_;
};

}  // namespace pelquin::net
