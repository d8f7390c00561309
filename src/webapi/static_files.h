// Files of a folder served over HTTP: content type by extension,
// Last-Modified and ETag (If-Modified-Since, If-None-Match), no-cache so
// that every use revalidates, and single byte ranges. A request path
// never reaches outside the folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_types.h"

namespace pelquin::webapi {

// The path below the folder, cleaned ("a/../b" becomes "b"), or nothing
// when it is not a plain relative path that stays inside (escapes that do
// not decode, NUL bytes, backslashes).
std::optional<std::string> CleanRelativePath(std::string_view encoded_path);

std::string ContentTypeFor(std::string_view file_name);

// The validator of a file's answers: its modification time and size.
std::string EntityTag(int64_t modified, uint64_t size);
// Whether an If-None-Match header names `tag` (weakly) or is "*".
bool IfNoneMatchHolds(std::string_view header, std::string_view tag);

// Answers the file `relative` (already cleaned) below `folder`; a folder is
// answered with its index.html. nullopt when there is nothing to answer;
// 503 while too many answers of the service are being sent from files.
std::optional<net::HttpAnswer> ServeFile(const std::string& folder, const std::string& relative,
                                    const net::HttpRequest& request);

}  // namespace pelquin::webapi
