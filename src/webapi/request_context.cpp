#include "webapi/request_context.h"

#include "net/multipart_form.h"
#include "net/query.h"


namespace pelquin::webapi {

RequestContext::RequestContext(std::shared_ptr<const net::HttpRequest> request,
                               net::Responder respond)
    : request_(std::move(request)), respond_(std::move(respond)) {
  // Room for the headers of the common envelope (the two cross-origin
  // headers and the content type) and one more, grown once.
  answer_.headers.reserve(4);
}

std::string RequestContext::QueryParam(std::string_view key) {
  if (!query_) query_.emplace(request_->Query());
  return query_->Get(key);
}

void RequestContext::ParseForm() {
  if (form_) return;
  const std::string type = request_->Header("Content-Type");
  if (auto boundary = net::MultipartBoundary(type)) {
    // A FormData from a page; a body that is no complete form gives no fields.
    std::vector<std::pair<std::string, std::string>> fields;
    if (auto parts = net::ParseMultipartForm(request_->body, *boundary)) {
      for (net::FormPart& part : *parts) fields.emplace_back(std::move(part.name), std::move(part.data));
    } else {
      form_readable_ = false;
    }
    form_.emplace(std::move(fields));
    return;
  }
  // A multipart form without a boundary.
  if (type.rfind("multipart/form-data", 0) == 0) form_readable_ = false;
  if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
    // An escape cut short ("%zz", "%4") makes the whole body unreadable.
    if (!net::PercentEscapesWhole(request_->body)) form_readable_ = false;
    // Read in place: the form shares the body with the request.
    form_.emplace(std::shared_ptr<const std::string>(request_, &request_->body));
  } else {
    form_.emplace(std::string_view());
  }
}

bool RequestContext::FormBodyReadable() {
  ParseForm();
  return form_readable_;
}

std::string RequestContext::FormValue(std::string_view key) {
  ParseForm();
  if (auto value = form_->Find(key)) return std::move(*value);
  return QueryParam(key);
}

std::string RequestContext::TakeFormValue(std::string_view key) {
  ParseForm();
  if (form_->Has(key)) return form_->Take(key);
  return QueryParam(key);
}

net::EncodedValue RequestContext::EncodedFormValue(std::string_view key) {
  ParseForm();
  if (auto value = form_->FindEncoded(key)) return *value;
  if (!query_) query_.emplace(request_->Query());
  return query_->FindEncoded(key).value_or(net::EncodedValue{});
}

void RequestContext::SetHeader(std::string name, std::string value) {
  answer_.SetHeader(std::move(name), std::move(value));
}

platform::Status RequestContext::Send(int status, std::string content_type, std::string body) {
  if (answered_) return platform::Status::Invalid("answer already sent");
  answered_ = true;
  answer_.status = status;
  answer_.SetHeader("Content-Type", std::move(content_type));
  answer_.body = std::move(body);
  if (before_send_) {
    auto hook = std::move(before_send_);
    before_send_ = nullptr;
    hook();
  }
  respond_(std::move(answer_), nullptr);
  return platform::Status::Ok();
}

}  // namespace pelquin::webapi
