#include "net/http_response.h"

#include <chrono>

#include "net/http_date.h"

namespace pelquin::net {

namespace http = boost::beast::http;

namespace {

bool AllowsNoBody(int status) { return status / 100 == 1 || status == 204 || status == 304; }

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

BodyToWrite FillResponse(HttpAnswer answer, bool head_request, unsigned version, bool keep_alive,
                         BeastResponse* out) {
  out->version(version);
  out->result(static_cast<unsigned>(answer.status));
  out->keep_alive(keep_alive);
  for (auto& [name, value] : answer.headers) out->insert(name, value);
  out->set(http::field::date, FormatHttpDate(NowSeconds()));
  out->set("X-Content-Type-Options", "nosniff");
  if (AllowsNoBody(answer.status)) {
    out->erase(http::field::content_length);
    return BodyToWrite::kNone;
  }
  if (answer.file_body) {
    out->content_length(answer.file_body->length);
    return head_request || answer.head_only ? BodyToWrite::kNone : BodyToWrite::kFromFile;
  }
  if (head_request || answer.head_only) {
    out->content_length(answer.body.size());
    return BodyToWrite::kNone;
  }
  out->body() = std::move(answer.body);
  out->prepare_payload();
  return BodyToWrite::kWhole;
}

}  // namespace pelquin::net
