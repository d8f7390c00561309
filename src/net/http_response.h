// The one rule that turns the project's HttpAnswer into the response Beast
// writes, for every server: the fixed headers and what a HEAD request, a
// 304 and the like may carry.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "net/http_types.h"

namespace pelquin::net {

using BeastResponse = boost::beast::http::response<boost::beast::http::string_body>;

enum class BodyToWrite {
  kWhole,     // the response as filled, body and all
  kNone,      // the header only
  kFromFile,  // the header, then the answer's file body
};

// Fills `out`. Every answer carries Date and "X-Content-Type-Options:
// nosniff". An answer to HEAD (or one marked head_only) tells the size of
// the body it leaves out; 1xx, 204 and 304 answers carry neither a body nor
// a Content-Length. A file body is announced by its length.
BodyToWrite FillResponse(HttpAnswer answer, bool head_request, unsigned version, bool keep_alive,
                         BeastResponse* out);

}  // namespace pelquin::net
