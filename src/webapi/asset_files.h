// The push-channel server's static files: files below a folder as the web
// API serves them, and a listing for a folder that has no index.html.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net/http_types.h"

namespace pelquin::webapi {

// Answers a GET or HEAD of `request`'s path below `folder`: the file, a
// folder's index.html or its listing, a redirect to the folder's path with
// a trailing slash, or 404 "Not Found".
net::HttpAnswer ServeAssetFolder(const std::string& folder, const net::HttpRequest& request);

// The Content-Security-Policy of a folder's listing.
inline constexpr const char* kAssetListingPolicy =
    "default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// An HTML page listing `entries` (name, is a folder), in the order given;
// folder names get a trailing slash. Names are escaped for HTML and links.
std::string FolderListingHtml(const std::vector<std::pair<std::string, bool>>& entries);

}  // namespace pelquin::webapi
