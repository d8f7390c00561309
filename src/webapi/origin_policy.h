// The web pages that may use the service. Off by default: any page may call
// the API and open the push channel. An integrator who lists origins
// ("allowedOrigins" in config.ini) keeps every other page from reading the
// card on the reader or driving the devices; the service's own pages (the
// demo page on its HTTP and HTTPS ports) are always admitted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_types.h"
#include "webapi/service_origins.h"

namespace pelquin::webapi {

class OriginPolicy {
 public:
  OriginPolicy() = default;  // off: every origin may
  // `listed`: origins such as "https://his.example.org", as configured;
  // `own`: the service's ports, whose pages are admitted whatever is listed.
  OriginPolicy(const std::vector<std::string>& listed, ServicePorts own);
  // The list and ports of the settings record.
  static OriginPolicy FromSettings();

  bool enabled() const { return !allowed_.empty(); }

  // Whether a request of the API or the push channel may go on: always when
  // the policy is off or no page sent it (a local program), else only for a
  // listed page origin or the service's own.
  bool Admits(const net::HttpRequest& request) const;
  // The same for the front-end files, which a link on any site may also
  // open as the browser's top-level page (never in a frame).
  bool AdmitsPageFile(const net::HttpRequest& request) const;

  // The cross-origin headers of an admitted request's answer, when the
  // policy is on: the page's origin echoed (or none without one) and
  // "Vary: Origin", in place of whatever the handler set.
  void ApplyTo(const net::HttpRequest& request, net::HttpAnswer* answer) const;

 private:
  std::vector<std::string> allowed_;  // normalised
  ServicePorts own_;
};

// The origin of the page that sent a request, lower-cased, or nullopt when
// no page sent it (a local program, or the browser's own navigation from
// its address bar). A load that the browser marks as coming from another
// site, of whatever kind (fetch, <script>, <img>, frame, link followed),
// gives its Origin header, else its Referer's origin, else "null"; other
// loads give their Origin header; a browser that sends no fetch metadata is
// judged by the Origin, else by the Referer.
std::optional<std::string> PageOrigin(const net::HttpRequest& request);

}  // namespace pelquin::webapi
