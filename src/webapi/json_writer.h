// The compact JSON writer of every answer record. A record is a flat,
// ordered list of text fields; the writer keeps that order.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelquin::webapi {

using JsonFields = std::vector<std::pair<std::string_view, std::string>>;

// {"key":"value",...} with no blanks; text escaped for safe embedding in
// HTML and script (\u003c, \u003e, \u0026, \u2028, \u2029), each byte that
// is not valid UTF-8 written as \ufffd.
std::string WriteJson(const JsonFields& fields);

// Appends `text` as a quoted JSON string.
void AppendJsonString(std::string* out, std::string_view text);

// Any answer record: a type with `JsonFields Fields() const`.
template <typename Record>
std::string ToJson(const Record& record) {
  return WriteJson(record.Fields());
}

}  // namespace pelquin::webapi
