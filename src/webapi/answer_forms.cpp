/*
 * Reads a request's answer parameters and sends its answer in the form they ask for. An endpoint
 * calls parseParam first, because the headers it sets must be in place before returnWebCall sends
 * the answer.
 */
#include "webapi/answer_forms.h"

namespace pelquin::webapi {

namespace {
bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
}  // namespace

CallParams parseParam(RequestContext& c) {
  c.SetHeader("Access-Control-Allow-Origin", "*");
  CallParams params;
  params.callback = c.QueryParam("callback");
  if (params.callback.empty()) c.SetHeader("Access-Control-Allow-Headers", "Content-Type");
  params.ie = c.QueryParam("ie");
  return params;
}

bool IsSafeCallback(std::string_view callback) {
  if (callback.empty() || callback.size() > 128) return false;
  // True at the first character and after each dot, so "a..b" fails at its second dot and "a." at
  // the final return.
  bool at_start = true;
  for (char ch : callback) {
    if (ch == '.') {
      if (at_start) return false;
      at_start = true;
      continue;
    }
    if (at_start ? !IsIdentifierStart(ch) : !IsIdentifierPart(ch)) return false;
    at_start = false;
  }
  return !at_start;
}

platform::Status returnWebCall(const CallParams& params, const JsonFields& fields,
                               RequestContext& c) {
  std::string json = WriteJson(fields);
  if (!params.callback.empty() && IsSafeCallback(params.callback)) {
    std::string body;
    // The 3 is for "(" and ");".
    body.reserve(params.callback.size() + json.size() + 3);
    body.append(params.callback).append("(").append(json).append(");");
    return c.Send(200, "application/javascript; charset=utf-8", std::move(body));
  }
  // An unsafe callback is never echoed: such a caller gets plain JSON.
  if (params.callback.empty() && params.ie == "1") {
    // A refused callback does not get here even with ie=1, since the condition asks for an empty
    // one.
    return c.Send(200, "text/html; charset=utf-8", std::move(json));
  }
  return c.Send(200, "application/json; charset=utf-8", std::move(json));
}

}  // namespace pelquin::webapi
