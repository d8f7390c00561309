/*
 * Turns a listen address into a list of candidate endpoints, then tries them in order until one
 * opens, binds and listens. The caller gets that single acceptor, already listening; on failure
 * the output stays untouched and the status carries the last endpoint's error.
 */
#include "webapi/listen_socket.h"

#include <boost/asio/ip/v6_only.hpp>
#include <vector>

#include "service/listen_address.h"

namespace pelquin::webapi {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
platform::Status FromError(const boost::system::error_code& ec, const std::string& context) {
  // An error code of 0 becomes -1, so a failure is not reported with the value 0.
  return platform::Status::Error(ec.value() == 0 ? -1 : ec.value(), context + ": " + ec.message());
}
}  // namespace

platform::Status OpenAcceptor(net::io_context& ioc, const std::string& address,
                              std::optional<tcp::acceptor>* out) {
  service::ListenAddress parts;
  std::string error;
  if (!service::SplitListenAddress(address, &parts, &error)) return platform::Status::Error(-1, error);
  const std::string& host = parts.host;
  const std::string& port_text = parts.port;
  boost::system::error_code ec;
  std::vector<tcp::endpoint> endpoints;
  if (host.empty()) {
    // All interfaces: one dual-stack socket where the system has IPv6.
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve("::", port_text, tcp::resolver::passive, ec);
    // A failed IPv6 lookup is tolerated; the next resolve overwrites ec.
    if (!ec) {
      for (const auto& r : results) endpoints.push_back(r.endpoint());
    }
    auto v4 = resolver.resolve("0.0.0.0", port_text, tcp::resolver::passive, ec);
    if (ec) return FromError(ec, "listen tcp " + address);
    for (const auto& r : v4) endpoints.push_back(r.endpoint());
  } else {
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve(host, port_text, ec);
    if (ec) return FromError(ec, "listen tcp " + address);
    // "localhost" listens on its IPv4 loopback address, where callers look first.
    for (const auto& r : results) {
      if (r.endpoint().address().is_v4()) endpoints.push_back(r.endpoint());
    }
    for (const auto& r : results) {
      if (!r.endpoint().address().is_v4()) endpoints.push_back(r.endpoint());
    }
  }
  // Reported as it stands only when there is no endpoint to try.
  boost::system::error_code last = net::error::host_not_found;
  for (const tcp::endpoint& endpoint : endpoints) {
    // Local to each pass, so a failed attempt closes its socket before the next.
    tcp::acceptor acceptor(ioc);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) {
      last = ec;
      continue;
    }
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (endpoint.address().is_v6()) acceptor.set_option(net::ip::v6_only(false), ec);
    acceptor.bind(endpoint, ec);
    // Listening only after a successful bind keeps the bind error in ec.
    if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      last = ec;
      continue;
    }
    out->emplace(std::move(acceptor));
    return platform::Status::Ok();
  }
  return FromError(last, "listen tcp " + address);
}

}  // namespace pelquin::webapi
