// The bytes an answer sends as its body, for tests that look at answers
// without a connection: its text, or the part of its file it names.
#pragma once

#include <string>

#include "net/http_types.h"

namespace pelquin::testing {

inline std::string AnswerBody(const net::HttpAnswer& answer) {
  if (!answer.file_body) return answer.body;
  std::string bytes;
  const net::FileBody& f = *answer.file_body;
  if (!f.file->Read(f.offset, static_cast<size_t>(f.length), &bytes).ok()) return "<read failed>";
  return bytes;
}

}  // namespace pelquin::testing
