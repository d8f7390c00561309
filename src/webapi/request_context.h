// What a handler sees of one request: its parameters, the answer headers it
// sets, and the one answer it sends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "net/http_types.h"
#include "net/query.h"

namespace pelquin::webapi {

class RequestContext {
 public:
  RequestContext(std::shared_ptr<const net::HttpRequest> request, net::Responder respond);

  const net::HttpRequest& request() const { return *request_; }
  // The first value of a query parameter, decoded; empty when missing.
  std::string QueryParam(std::string_view key);
  // A form value: from a form body (form-encoded or multipart) when the
  // body has the key, else from the query; empty when missing.
  std::string FormValue(std::string_view key);
  // FormValue, handed over once: for values that may be megabytes long
  // (moved out of a multipart form, decoded once from a form-encoded body).
  // A second call for the key gives empty text.
  std::string TakeFormValue(std::string_view key);
  // FormValue as it stands in the body or the query, nothing copied (valid
  // while this context lives): for a reader that walks a value of
  // megabytes once (net::DecodedBegin/DecodedEnd).
  net::EncodedValue EncodedFormValue(std::string_view key);

  // false when the body says it is a multipart form and is none (a
  // form-encoded body always reads).
  bool FormBodyReadable();

  void SetHeader(std::string name, std::string value);

  // Hands the answer, with every header set so far, to the connection and
  // returns at once: a worker never waits for a client to take its answer
  // (an HTTP/2 client may hold it back for as long as it likes). The write
  // fails, if it does, after Send has returned: nothing else then happens.
  platform::Status Send(int status, std::string content_type, std::string body);
  bool answered() const { return answered_; }

  // Runs `hook` once, just before the answer goes to the connection. The
  // reader lock is given back there, so that a caller who has read one
  // answer never finds the lock still held by the request it answered.
  void BeforeSend(std::function<void()> hook) { before_send_ = std::move(hook); }

 private:
  std::shared_ptr<const net::HttpRequest> request_;
  net::Responder respond_;
  bool answered_ = false;
  std::optional<net::QueryParams> query_;
  std::optional<net::QueryParams> form_;  // the body's pairs, empty unless form-encoded
  bool form_readable_ = true;
  void ParseForm();
  net::HttpAnswer answer_;
  std::function<void()> before_send_;
};

}  // namespace pelquin::webapi
