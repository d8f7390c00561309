// Form-encoded query strings: percent escapes and "+" for a blank.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelquin::net {

// Decodes percent escapes (and "+" as a blank when `plus_is_space`);
// nothing when an escape is malformed.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);

class QueryParams {
 public:
  // Pairs separated by "&"; a pair whose key or value holds a malformed
  // escape is dropped, as is one with an empty key.
  explicit QueryParams(std::string_view query);
  // Pairs already decoded (the fields of a multipart form, say).
  explicit QueryParams(std::vector<std::pair<std::string, std::string>> pairs)
      : pairs_(std::move(pairs)) {}

  // The first value given for `key`, empty text when the key is missing.
  std::string Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  // Moves the first value given for `key` out (a large form value is not
  // copied); empty text when the key is missing or was taken before.
  std::string Take(std::string_view key);

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace pelquin::net
