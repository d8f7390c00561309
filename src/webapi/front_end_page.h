// What the demo page gets from the service beside its files: the policy
// that keeps other sites' scripts out of it and other sites from framing
// it, and the service's addresses, which the page never takes from its
// own URL (where any link could set them).
#pragma once

#include <string>
#include <string_view>

#include "webapi/request_context.h"
#include "webapi/service_origins.h"

namespace pelquin::webapi {

// The Content-Security-Policy of the front-end files for a page reached at
// `host` (the request's Host header): scripts, styles and images from the
// page's own origin only (images also as data: URLs, the portraits),
// connections only to that origin and to the push channel on the same host,
// and no frame of any site around it.
std::string FrontEndContentSecurityPolicy(const ServicePorts& ports, std::string_view host);

// The path the page asks for the service's addresses.
inline constexpr const char* kServiceAddressPath = "/service.json";

// Answers {"socketioPort":"5000"}: the push channel's port, on the host the
// page itself came from.
void AnswerServiceAddress(const ServicePorts& ports, RequestContext& c);

}  // namespace pelquin::webapi
