// The web pages that may use the service. Off by default: any page may call
// the API and open the push channel. An integrator who lists origins
// ("allowedOrigins" in config.ini) keeps every other page from reading the
// card on the reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_types.h"

namespace pelquin::webapi {

class OriginPolicy {
 public:
  OriginPolicy() = default;  // off: every origin may
  // `listed`: origins such as "https://his.example.org", as configured.
  explicit OriginPolicy(const std::vector<std::string>& listed);

  bool enabled() const { return !allowed_.empty(); }

  // Whether a request may go on: always when the policy is off or no page
  // sent it (a local program), else only for a listed page origin.
  bool Admits(const net::HttpRequest& request) const;

  // The cross-origin headers of an admitted request's answer, when the
  // policy is on: the page's origin echoed (or none without one) and
  // "Vary: Origin", in place of whatever the handler set.
  void ApplyTo(const net::HttpRequest& request, net::HttpAnswer* answer) const;

 private:
  std::vector<std::string> allowed_;  // normalised
};

// The origin of the page that sent a request, lower-cased: its Origin
// header; for a cross-site script or image load, which browsers send
// without one, the origin of its Referer ("null" without that). nullopt
// when no page sent it: a local program, a same-origin GET, a navigation.
std::optional<std::string> PageOrigin(const net::HttpRequest& request);

}  // namespace pelquin::webapi
