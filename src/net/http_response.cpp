/*
 * Settles what may follow a response's head, then writes that head for HTTP/1.x. The plan from
 * PlanResponse feeds both passes of AppendHttp1Head over ForEachResponseField, which leaves out
 * the handler's fields that IsServerField claims and trims the rest with TrimBlanks. The body's
 * bytes are left to the caller, and no state is kept between calls.
 */
#include "net/http_response.h"

#include <boost/beast/http/status.hpp>
#include <cstring>

namespace pelquin::net {

namespace http = boost::beast::http;

namespace {

bool AllowsNoBody(int status) { return status / 100 == 1 || status == 204 || status == 304; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Case is ignored, so a handler's "content-length" cannot go out beside the planned one and
// contradict it.
bool IsServerField(std::string_view name) {
  return EqualsIgnoreCase(name, "date") || EqualsIgnoreCase(name, "x-content-type-options") ||
         EqualsIgnoreCase(name, "content-length");
}

// The result points into the caller's characters and must not outlive them; blanks alone give an
// empty view.
std::string_view TrimBlanks(std::string_view value) {
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
  return value;
}

ResponsePlan PlanResponse(const HttpAnswer& answer, bool head_request) {
  ResponsePlan plan;
  // Tested first, so a body or file set on such an answer is ignored and content_length stays
  // unset.
  if (AllowsNoBody(answer.status)) {
    plan.body = BodyToWrite::kNone;
    return plan;
  }
  const bool head = head_request || answer.head_only;
  if (answer.file_body) {
    plan.content_length = answer.file_body->length;
    plan.body = head ? BodyToWrite::kNone : BodyToWrite::kFromFile;
    return plan;
  }
  plan.content_length = answer.body.size();
  plan.body = head ? BodyToWrite::kNone : BodyToWrite::kWhole;
  return plan;
}

void AppendHttp1Head(const HttpAnswer& answer, const ResponsePlan& plan, unsigned version,
                     bool keep_alive, std::string* out) {
  const unsigned status = static_cast<unsigned>(answer.status);
  // Digits are split by hand: version 11 gives "1.1", status 404 gives '4', '0', '4'.
  const char line[] = {'H', 'T', 'T', 'P', '/', static_cast<char>('0' + version / 10), '.',
                       static_cast<char>('0' + version % 10), ' ',
                       static_cast<char>('0' + status / 100 % 10),
                       static_cast<char>('0' + status / 10 % 10),
                       static_cast<char>('0' + status % 10), ' '};
  const std::string_view reason = http::obsolete_reason(static_cast<http::status>(status));
  // HTTP/1.1 keeps a connection open unless told, HTTP/1.0 closes it.
  std::string_view connection;
  if (version >= 11 && !keep_alive) connection = "Connection: close\r\n";
  if (version < 11 && keep_alive) connection = "Connection: keep-alive\r\n";

  // Measured first, then copied in place: one growth of the buffer at most.
  const std::string_view date = CurrentHttpDate();
  size_t size = sizeof line + reason.size() + 2 + connection.size() + 2;
  ForEachResponseField(answer, plan, date, [&size](std::string_view name, std::string_view value) {
    // The 4 is ": " and the line end: "Date" with its 29 characters takes 37 bytes.
    size += name.size() + value.size() + 4;
  });
  const size_t start = out->size();
  out->resize(start + size);
  // Taken after the resize, which may move the storage.
  char* at = out->data() + start;
  auto put = [&at](std::string_view text) {
    if (text.empty()) return;  // an empty view may have no data at all
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  put(std::string_view(line, sizeof line));
  put(reason);
  put("\r\n");
  put(connection);
  // Must yield exactly the fields measured above, since put does not check for the buffer's end.
  ForEachResponseField(answer, plan, date, [&put](std::string_view name, std::string_view value) {
    put(name);
    put(": ");
    put(value);
    put("\r\n");
  });
  put("\r\n");
}

}  // namespace pelquin::net
