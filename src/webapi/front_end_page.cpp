#include "webapi/front_end_page.h"

namespace pelquin::webapi {

std::string FrontEndContentSecurityPolicy(const ServicePorts& ports) {
  // The host is left open ("*"): the page is reached as localhost, as
  // 127.0.0.1, as [::1] (which a source cannot name) or at the machine's
  // address; only the service's ports are reachable from it.
  std::string connect = "'self'";
  if (!ports.http.empty()) connect += " http://*:" + ports.http;
  if (!ports.https.empty()) connect += " https://*:" + ports.https;
  if (!ports.push.empty()) connect += " http://*:" + ports.push + " ws://*:" + ports.push;
  return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "connect-src " + connect +
         "; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

void AnswerServiceAddress(const ServicePorts& ports, RequestContext& c) {
  // The port is digits or empty: nothing to escape.
  c.Send(200, "application/json; charset=utf-8", "{\"socketioPort\":\"" + ports.push + "\"}");
}

}  // namespace pelquin::webapi
