// Beast's HTTP/1.x request parser, filling the project's HttpRequest as it
// parses: method, target, header fields and body go straight where the
// handlers read them, with no Beast message in between to copy from.
// Inside the net module only.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/verb.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_types.h"
#include "net/websocket_session.h"

namespace pelquin::net {

class RequestReader : public boost::beast::http::basic_parser<true> {
 public:
  RequestReader() : request_(std::make_shared<HttpRequest>()) {}

  // The request as parsed so far; its target is left as it is to the
  // session (which puts it in origin form).
  HttpRequest& request() { return *request_; }
  std::shared_ptr<HttpRequest> TakeRequest() { return std::move(request_); }

  boost::beast::http::verb method() const { return method_; }
  std::string_view target() const { return target_; }  // as sent
  unsigned version() const { return version_; }
  // Whether the connection stays open after the answer: HTTP/1.1 unless
  // a Connection field says "close", HTTP/1.0 only when one says
  // "keep-alive".
  bool KeepsAlive() const;
  // Whether the body, if any, comes in no coding but chunked: any other
  // coding (or chunked with another) is one this server cannot read.
  bool TransferCodingIsChunkedOnly() const;
  // Whether the client waits for a "100 Continue" before sending its body.
  bool ExpectsContinue() const;
  // Whether the body stopped because the budget for bodies had no room.
  bool OutOfBudget() const { return out_of_budget_; }
  // Whether the request carries an Upgrade field (a WebSocket handshake
  // may follow).
  bool AsksUpgrade() const;
  // The request as a Beast message, for the WebSocket handshake.
  RequestMessage ToMessage() const;

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view method_text,
                       string_view target, int version, error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field, string_view name, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(string_view data, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t, string_view data, error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  std::size_t AppendBody(string_view data, error_code& ec);

  std::shared_ptr<HttpRequest> request_;
  boost::beast::http::verb method_ = boost::beast::http::verb::unknown;
  std::string target_;
  unsigned version_ = 11;
  // What the header fields (with the trailer's and the chunks' extensions)
  // and the cookies have taken of their limits.
  std::size_t field_bytes_ = 0;
  std::size_t cookie_bytes_ = 0;
  std::uint64_t declared_length_ = 0;  // 0: not declared
  bool out_of_budget_ = false;
};

}  // namespace pelquin::net
