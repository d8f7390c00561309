// The one rule that turns the project's HttpAnswer into the head of the
// response that goes out, for every server: the fixed headers and what a
// HEAD request, a 304 and the like may carry. Beast parses requests; the
// heads of answers are written here, straight into the connection's
// buffer (HTTP/1.x) or the list of an HTTP/2 HEADERS frame.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_date.h"
#include "net/http_types.h"

namespace pelquin::net {

enum class BodyToWrite {
  kWhole,     // the answer's body after the head
  kNone,      // the head only
  kFromFile,  // the head, then the answer's file body
};

// What the server adds to an answer's own headers.
struct ResponsePlan {
  BodyToWrite body = BodyToWrite::kWhole;
  std::optional<uint64_t> content_length;  // none for 1xx, 204 and 304
};

// Every answer carries Date and "X-Content-Type-Options: nosniff". An
// answer to HEAD (or one marked head_only) tells the size of the body it
// leaves out; 1xx, 204 and 304 answers carry neither a body nor a
// Content-Length. A file body is announced by its length.
ResponsePlan PlanResponse(const HttpAnswer& answer, bool head_request);

// Whether `name` is one of the fields the server sets itself, whatever the
// handler set (Date, X-Content-Type-Options, Content-Length).
bool IsServerField(std::string_view name);
// `value` without the blanks (spaces, tabs) at either end.
std::string_view TrimBlanks(std::string_view value);

// Calls field(name, value) for each header field of the response, in the
// order they go out: the answer's own (values trimmed), then Date (`date`,
// from CurrentHttpDate), X-Content-Type-Options and Content-Length as
// planned.
template <class Field>
void ForEachResponseField(const HttpAnswer& answer, const ResponsePlan& plan,
                          std::string_view date, Field&& field) {
  for (const auto& [name, value] : answer.headers) {
    if (!IsServerField(name)) field(std::string_view(name), TrimBlanks(value));
  }
  field(std::string_view("Date"), date);
  field(std::string_view("X-Content-Type-Options"), std::string_view("nosniff"));
  if (plan.content_length) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *plan.content_length).ptr;
    field(std::string_view("Content-Length"),
          std::string_view(digits, static_cast<size_t>(end - digits)));
  }
}

// HTTP/1.x: appends the status line and the header (its blank line
// included) to `out`. A "Connection" field comes first where the
// connection's fate after the answer (`keep_alive`) differs from the
// version's default.
void AppendHttp1Head(const HttpAnswer& answer, const ResponsePlan& plan, unsigned version,
                     bool keep_alive, std::string* out);

}  // namespace pelquin::net
