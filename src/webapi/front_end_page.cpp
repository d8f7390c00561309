#include "webapi/front_end_page.h"

#include <algorithm>

namespace pelquin::webapi {

namespace {

// The host name of a Host header, when a policy's source can carry it
// (letters, digits, dots and hyphens: a name or an IPv4 address); empty
// for anything else, an IPv6 address among them.
std::string SourceHostOf(std::string_view host_header) {
  const std::string_view name = host_header.substr(0, host_header.find(':'));
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-';
  });
  return plain ? std::string(name) : std::string();
}

}  // namespace

std::string FrontEndContentSecurityPolicy(const ServicePorts& ports, std::string_view host) {
  // The page talks to its own origin and to the push channel on the host it
  // was reached at (localhost, 127.0.0.1 or the machine's address), as its
  // script does; no other host or port. A page reached at [::1], which a
  // source cannot name, has its own origin only.
  std::string connect = "'self'";
  const std::string source_host = SourceHostOf(host);
  if (!ports.push.empty() && !source_host.empty()) {
    connect += " http://" + source_host + ":" + ports.push + " ws://" + source_host + ":" + ports.push;
  }
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "connect-src " + connect +
         "; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

void AnswerServiceAddress(const ServicePorts& ports, RequestContext& c) {
  // The port is digits or empty: nothing to escape.
  c.Send(200, "application/json; charset=utf-8", "{\"socketioPort\":\"" + ports.push + "\"}");
}

}  // namespace pelquin::webapi
