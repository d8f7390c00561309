#include "webapi/origin_policy.h"

#include <algorithm>

#include "service/settings.h"

namespace pelquin::webapi {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Normalise(std::string_view origin) {
  origin = Trim(origin);
  if (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return Lower(origin);
}

// "https://host:port" of an absolute URL, "null" when it has none.
std::string OriginOfUrl(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return "null";
  size_t authority_end = url.find_first_of("/?#", scheme_end + 3);
  std::string_view origin = url.substr(0, authority_end);
  // Credentials in the URL are no part of its origin.
  size_t at = origin.find('@', scheme_end + 3);
  if (at == std::string_view::npos) return Lower(origin);
  return Lower(origin.substr(0, scheme_end + 3)) + Lower(origin.substr(at + 1));
}

// The browser's top-level page being opened, by a link or the address bar.
// A browser without fetch metadata cannot tell it from other loads: the
// front-end files are public, so such a load is let through as one.
bool OpensTopLevelPage(const net::HttpRequest& request) {
  const std::string site = request.Header("Sec-Fetch-Site");
  if (site.empty()) return request.Header("Origin").empty();
  const std::string dest = Lower(request.Header("Sec-Fetch-Dest"));
  return Lower(request.Header("Sec-Fetch-Mode")) == "navigate" && (dest.empty() || dest == "document");
}

}  // namespace

OriginPolicy::OriginPolicy(const std::vector<std::string>& listed, ServicePorts own)
    : own_(std::move(own)) {
  for (const std::string& origin : listed) {
    std::string normalised = Normalise(origin);
    if (!normalised.empty()) allowed_.push_back(std::move(normalised));
  }
}

OriginPolicy OriginPolicy::FromSettings() {
  return OriginPolicy(service::settings().allowedOrigins, ServicePorts::FromSettings());
}

bool OriginPolicy::Admits(const net::HttpRequest& request) const {
  if (!enabled()) return true;
  std::optional<std::string> origin = PageOrigin(request);
  return !origin || IsServiceOrigin(*origin, request, own_) ||
         std::find(allowed_.begin(), allowed_.end(), *origin) != allowed_.end();
}

bool OriginPolicy::AdmitsPageFile(const net::HttpRequest& request) const {
  return !enabled() || OpensTopLevelPage(request) || Admits(request);
}

void OriginPolicy::ApplyTo(const net::HttpRequest& request, net::HttpAnswer* answer) const {
  if (!enabled()) return;
  answer->RemoveHeader("Access-Control-Allow-Origin");
  std::string origin = request.Header("Origin");
  if (!origin.empty()) answer->SetHeader("Access-Control-Allow-Origin", origin);
  answer->SetHeader("Vary", "Origin");
}

std::optional<std::string> PageOrigin(const net::HttpRequest& request) {
  const std::string site = Lower(request.Header("Sec-Fetch-Site"));
  const std::string origin = request.Header("Origin");
  if (site == "cross-site" || site == "same-site") {
    // A <script>, <img>, frame or followed link comes without an Origin
    // header; how it is made does not change what it makes the devices do.
    if (!origin.empty()) return Normalise(origin);
    return OriginOfUrl(request.Header("Referer"));
  }
  if (!origin.empty()) return Normalise(origin);
  if (site.empty()) {
    const std::string referer = request.Header("Referer");
    if (!referer.empty()) return OriginOfUrl(referer);
  }
  return std::nullopt;
}

}  // namespace pelquin::webapi
