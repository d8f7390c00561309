// The two answer parameters every endpoint understands (callback, ie) and
// the three answer forms: JSON, JSONP and JSON labelled as HTML.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"
#include "webapi/json_writer.h"
#include "webapi/request_context.h"

namespace pelquin::webapi {

struct CallParams {
  std::string callback;
  std::string ie;
};

// Sets the cross-origin headers and reads `callback` and `ie`.
CallParams parseParam(RequestContext& c);

// A callback that can be echoed into script: identifiers of letters,
// digits, "_" and "$" (not starting with a digit), joined by dots, at most
// 128 characters.
bool IsSafeCallback(std::string_view callback);

// Answers `fields` with status 200 in the form the parameters choose.
// Returns the write's outcome.
platform::Status returnWebCall(const CallParams& params, const JsonFields& fields,
                               RequestContext& c);

template <typename Record>
platform::Status returnWebCall(const CallParams& params, const Record& record, RequestContext& c) {
  return returnWebCall(params, record.Fields(), c);
}

}  // namespace pelquin::webapi
