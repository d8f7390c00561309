/*
 * Receives the parser's callbacks and writes the request line, fields and body straight into the
 * shared HttpRequest, while counting bytes against the header, cookie and body limits. A callback
 * refuses input by setting the error code. The questions about connection, codings, expectation
 * and upgrade are answered from the stored header fields, so they make sense only once the header
 * is parsed. They and ToMessage read through request_, which TakeRequest leaves null, so they have
 * to be called before it.
 */
#include "net/request_reader.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <algorithm>

#include "net/http_response.h"
#include "net/session_parts.h"

namespace pelquin::net {

namespace http = boost::beast::http;

void RequestReader::on_request_impl(http::verb method, string_view method_text,
                                    string_view target, int version, error_code&) {
  // Methods Beast has no verb for arrive as verb::unknown, so the text is kept as well; ToMessage
  // needs it for them.
  method_ = method;
  request_->method.assign(method_text.data(), method_text.size());
  target_.assign(target.data(), target.size());
  version_ = static_cast<unsigned>(version);
}

void RequestReader::on_field_impl(http::field, string_view name, string_view value,
                                  error_code& ec) {
  // "Host: a" counts as 4 + 1 + 4 = 9 bytes.
  const std::size_t size = name.size() + value.size() + 4;  // ": " and CRLF
  const std::string_view field_name(name.data(), name.size());
  // Cookies have a limit of their own and are only counted: the return below keeps them out of the
  // stored headers, and so out of ToMessage.
  if (EqualsIgnoreCase(field_name, "cookie")) {
    cookie_bytes_ += size;
    if (cookie_bytes_ > kCookieLimit) ec = http::error::header_limit;
    return;
  }
  field_bytes_ += size;
  if (field_bytes_ > kHeaderLimit) {
    ec = http::error::header_limit;
    return;
  }
  // Values without their outer blanks, as Beast's own message keeps them.
  request_->headers.emplace_back(std::string(field_name),
                                 std::string(TrimBlanks(std::string_view(value.data(), value.size()))));
}

// Extensions share the header fields' count, so a long run of chunks cannot carry an unbounded
// amount of them.
void RequestReader::on_chunk_header_impl(std::uint64_t, string_view extensions, error_code& ec) {
  field_bytes_ += extensions.size();
  if (field_bytes_ > kHeaderLimit) ec = http::error::header_limit;
}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                      error_code& ec) {
  if (!length) return;  // chunked: the body grows as it comes
  // Refused before any of the body is read, since no string could hold it.
  if (*length > request_->body.max_size()) {
    ec = http::error::buffer_overflow;
    return;
  }
  declared_length_ = *length;
}

// The body grows as a string does (doubling, to no more than its declared
// length), each growth counted in the budget for bodies before it is made.
std::size_t RequestReader::AppendBody(string_view data, error_code& ec) {
  std::string& body = request_->body;
  // Written as a subtraction because adding the two sizes first could wrap around.
  if (data.size() > body.max_size() - body.size()) {
    ec = http::error::buffer_overflow;
    return 0;
  }
  const std::size_t needed = body.size() + data.size();
  if (needed > body.capacity()) {
    // Doubling keeps the number of reallocations small for a body that comes in many pieces. With
    // a capacity of 600, 700 bytes needed and 1000 declared, this gives 1200 and the next line
    // cuts it to 1000.
    std::size_t capacity = std::max(needed, 2 * body.capacity());
    // The condition keeps the cut from going below what is needed; it is false for a chunked body,
    // whose declared length stays 0.
    if (declared_length_ >= needed) capacity = std::min<std::uint64_t>(capacity, declared_length_);
    if (!request_->body_bytes.GrowTo(capacity)) {
      // Tells this case apart from the other overflows, which set the same error code.
      out_of_budget_ = true;
      ec = http::error::buffer_overflow;
      return 0;
    }
    body.reserve(capacity);
  }
  // Fits in the capacity secured above, so the string does not grow here behind the budget's back.
  body.append(data.data(), data.size());
  return data.size();
}

std::size_t RequestReader::on_body_impl(string_view data, error_code& ec) {
  return AppendBody(data, ec);
}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, string_view data, error_code& ec) {
  return AppendBody(data, ec);
}

namespace {

// Calls `each` with every comma-separated item of every field `name`,
// without blanks around it.
template <class Each>
void ForEachListItem(const std::vector<std::pair<std::string, std::string>>& headers,
                     std::string_view name, Each each) {
  for (const auto& [field, value] : headers) {
    if (!EqualsIgnoreCase(field, name)) continue;
    std::string_view rest(value);
    // An empty value yields no item and a trailing comma adds none, but "a,,b" does yield an empty
    // one in the middle, which `each` has to cope with.
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      each(TrimBlanks(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
}

}  // namespace

bool RequestReader::KeepsAlive() const {
  bool close = false, keep_alive = false;
  ForEachListItem(request_->headers, "connection", [&](std::string_view item) {
    close = close || EqualsIgnoreCase(item, "close");
    keep_alive = keep_alive || EqualsIgnoreCase(item, "keep-alive");
  });
  // "close" wins when both options are given, whatever their order or the version.
  if (close) return false;
  return version_ >= 11 || keep_alive;
}

bool RequestReader::TransferCodingIsChunkedOnly() const {
  int codings = 0;
  bool chunked = false;
  ForEachListItem(request_->headers, "transfer-encoding", [&](std::string_view item) {
    // Empty list items are no codings: "chunked, ,chunked" counts two, not three.
    if (item.empty()) return;
    ++codings;
    chunked = chunked || EqualsIgnoreCase(item, "chunked");
  });
  // No coding at all passes too. "gzip, chunked" fails on the count, a lone "gzip" on the name.
  return codings == 0 || (codings == 1 && chunked);
}

bool RequestReader::ExpectsContinue() const {
  bool expects = false;
  ForEachListItem(request_->headers, "expect", [&](std::string_view item) {
    expects = expects || EqualsIgnoreCase(item, "100-continue");
  });
  return expects;
}

// Only the field's presence is tested; the protocol it names is not looked at.
bool RequestReader::AsksUpgrade() const {
  for (const auto& header : request_->headers) {
    if (EqualsIgnoreCase(header.first, "upgrade")) return true;
  }
  return false;
}

RequestMessage RequestReader::ToMessage() const {
  RequestMessage message;
  // Beast's method() throws when given verb::unknown, so such a method is set by its text.
  if (method_ == http::verb::unknown) {
    message.method_string(request_->method);
  } else {
    message.method(method_);
  }
  message.target(target_);
  message.version(version_);
  // insert, unlike set, keeps repeated fields as separate entries.
  for (const auto& [name, value] : request_->headers) message.insert(name, value);
  message.body() = request_->body;
  return message;
}

}  // namespace pelquin::net
