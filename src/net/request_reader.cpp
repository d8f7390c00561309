#include "net/request_reader.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include "net/http_response.h"

namespace pelquin::net {

namespace http = boost::beast::http;

void RequestReader::on_request_impl(http::verb method, string_view method_text,
                                    string_view target, int version, error_code&) {
  method_ = method;
  request_->method.assign(method_text.data(), method_text.size());
  target_.assign(target.data(), target.size());
  version_ = static_cast<unsigned>(version);
}

void RequestReader::on_field_impl(http::field, string_view name, string_view value,
                                  error_code&) {
  // Values without their outer blanks, as Beast's own message keeps them.
  request_->headers.emplace_back(std::string(name.data(), name.size()),
                                 std::string(TrimBlanks(std::string_view(value.data(), value.size()))));
}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                      error_code& ec) {
  if (!length) return;  // chunked: the body grows as it comes
  std::string& body = request_->body;
  if (*length > body.max_size()) {
    ec = http::error::buffer_overflow;
    return;
  }
  body.reserve(static_cast<size_t>(*length));
}

std::size_t RequestReader::AppendBody(string_view data, error_code& ec) {
  std::string& body = request_->body;
  if (data.size() > body.max_size() - body.size()) {
    ec = http::error::buffer_overflow;
    return 0;
  }
  body.append(data.data(), data.size());
  return data.size();
}

std::size_t RequestReader::on_body_impl(string_view data, error_code& ec) {
  return AppendBody(data, ec);
}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, string_view data, error_code& ec) {
  return AppendBody(data, ec);
}

bool RequestReader::KeepsAlive() const {
  for (const auto& [name, value] : request_->headers) {
    if (!EqualsIgnoreCase(name, "connection")) continue;
    http::token_list tokens{value};  // exists() is not const
    return version_ < 11 ? tokens.exists("keep-alive") : !tokens.exists("close");
  }
  return version_ >= 11;
}

bool RequestReader::AsksUpgrade() const {
  for (const auto& header : request_->headers) {
    if (EqualsIgnoreCase(header.first, "upgrade")) return true;
  }
  return false;
}

RequestMessage RequestReader::ToMessage() const {
  RequestMessage message;
  if (method_ == http::verb::unknown) {
    message.method_string(request_->method);
  } else {
    message.method(method_);
  }
  message.target(target_);
  message.version(version_);
  for (const auto& [name, value] : request_->headers) message.insert(name, value);
  message.body() = request_->body;
  return message;
}

}  // namespace pelquin::net
