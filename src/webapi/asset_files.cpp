/*
 * Turns a GET or HEAD path into an answer from one folder on disk. ServeAssetFolder cleans the
 * path first, then asks the platform Env whether it names a folder: a file goes to ServeFile,
 * while a folder is redirected, served through its index or listed. A listing is sorted and handed
 * to FolderListingHtml, which escapes a name one way for the link and another for the visible
 * text.
 */
#include "webapi/asset_files.h"

#include <algorithm>

#include "platform/env.h"
#include "webapi/router.h"
#include "webapi/static_files.h"

namespace pelquin::webapi {

namespace {

// Bytes other than these five pass unchanged, so UTF-8 names stay intact under the charset the
// listing declares.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Escapes everything but unreserved characters, so that a name can never
// turn into a scheme, a query or another path.
std::string LinkEscape(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would make c >> 4 index before kHex. '?' is 0x3F: 3 and 15
  // pick '3' and 'F', giving %3F.
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string FolderListingHtml(const std::vector<std::pair<std::string, bool>>& entries) {
  std::string html = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& [name, is_folder] : entries) {
    std::string shown = name + (is_folder ? "/" : "");
    // The slash is added after LinkEscape, which would turn it into %2F.
    html += "<a href=\"" + LinkEscape(name) + (is_folder ? "/" : "") + "\">" + HtmlEscape(shown) +
            "</a>\n";
  }
  html += "</pre>\n";
  return html;
}

net::HttpAnswer ServeAssetFolder(const std::string& folder, const net::HttpRequest& request) {
  const bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) return PlainAnswer(405, "Method Not Allowed", false);
  std::string_view path = request.Path();
  std::optional<std::string> relative = CleanRelativePath(path);
  if (!relative) return PlainAnswer(404, "Not Found", head);

  platform::Env* env = platform::Env::Default();
  std::string full = relative->empty() ? folder : env->JoinPath(folder, *relative);
  if (env->IsFolder(full)) {
    // The listing's links are relative, so without the trailing slash a browser would resolve them
    // against the parent: a.js listed at /site would mean /a.js, not /site/a.js.
    if (path.empty() || path.back() != '/') {
      net::HttpAnswer redirect = PlainAnswer(301, "Moved Permanently", head);
      // Only the last segment is sent: /x/site gives site/, which resolves to /x/site/. With no
      // slash in the path, npos + 1 wraps to 0 and the whole path is taken.
      std::string_view last = path.substr(path.find_last_of('/') + 1);
      redirect.SetHeader("Location", std::string(last) + "/");
      return redirect;
    }
    // A folder that is itself named index.html does not count as an index, so its parent is still
    // listed.
    if (!env->IsFolder(env->JoinPath(full, "index.html")) &&
        env->PathExists(env->JoinPath(full, "index.html"), nullptr)) {
      std::optional<net::HttpAnswer> index = ServeFile(folder, *relative, request);
      return index ? std::move(*index) : PlainAnswer(404, "Not Found", head);
    }
    std::vector<std::pair<std::string, bool>> entries;
    for (const std::string& name : env->ListFolder(full)) {
      if (name == "." || name == "..") continue;
      entries.emplace_back(name, env->IsFolder(env->JoinPath(full, name)));
    }
    // Pairs compare by name first, in byte order, so folders mix with files and "Z" comes before
    // "a".
    std::sort(entries.begin(), entries.end());
    net::HttpAnswer listing;
    listing.SetHeader("Content-Type", "text/html; charset=utf-8");
    // The listing is plain links: no script, style or frame of it may run,
    // whatever a file's name tries.
    listing.SetHeader("Content-Security-Policy", kAssetListingPolicy);
    listing.body = FolderListingHtml(entries);
    listing.head_only = head;
    return listing;
  }
  std::optional<net::HttpAnswer> file = ServeFile(folder, *relative, request);
  return file ? std::move(*file) : PlainAnswer(404, "Not Found", head);
}

}  // namespace pelquin::webapi
