// The service's own addresses as its pages meet them: the origins of the
// HTTP and HTTPS servers that serve the demo page, and the push channel's
// port that the page connects to.
#pragma once

#include <string>
#include <string_view>

#include "net/http_types.h"

namespace pelquin::webapi {

struct ServicePorts {
  // Ports as digits, empty when the setting names none.
  std::string http;   // port of serverPort
  std::string https;  // port of httpsServerPort
  std::string push;   // port of socketioPort

  // The ports of the settings record.
  static ServicePorts FromSettings();
};

// Whether `origin` (lower-case "scheme://host[:port]") is a page of the
// service itself: http on its HTTP port or https on its HTTPS port, at a
// loopback name ("localhost", "127.0.0.1", "[::1]") or at the IP address
// that `request` was sent to. A host name other than localhost never counts:
// any site can point its own name at this machine.
bool IsServiceOrigin(std::string_view origin, const net::HttpRequest& request,
                     const ServicePorts& ports);

}  // namespace pelquin::webapi
