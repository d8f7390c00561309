#include "net/listen_socket.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/strand.hpp>
#include <vector>

#include "net/asio_status.h"
#include "net/listen_address.h"

namespace pelquin::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// Failures that say the system has no such address family (no IPv6, an
// interface without an IPv4 address), after which another address of the
// same host may be tried. Anything else, a port in use above all, is final.
bool FamilyUnavailable(const boost::system::error_code& ec) {
  return ec == asio::error::address_family_not_supported ||
         ec == boost::system::errc::address_not_available ||
         ec == asio::error::operation_not_supported;
}

constexpr std::chrono::milliseconds kFirstBackoff{10};
constexpr std::chrono::milliseconds kLongestBackoff{1000};
}  // namespace

platform::Status OpenAcceptor(asio::io_context& ioc, const std::string& address,
                              std::optional<tcp::acceptor>* out) {
  ListenAddress parts;
  std::string error;
  if (!SplitListenAddress(address, &parts, &error)) return platform::Status::Invalid(error);
  const std::string& host = parts.host;
  const std::string& port_text = parts.port;
  unsigned short port_number = 0;
  // The resolver would wrap 65536 to 0 and 99999 to 34463.
  if (!ParsePortNumber(port_text, &port_number)) {
    return platform::Status::Invalid("listen tcp " + address + ": invalid port");
  }
  boost::system::error_code ec;
  std::vector<tcp::endpoint> endpoints;
  if (host.empty()) {
    // All interfaces: one dual-stack socket where the system has IPv6.
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve("::", port_text, tcp::resolver::passive, ec);
    if (!ec) {
      for (const auto& r : results) endpoints.push_back(r.endpoint());
    }
    auto v4 = resolver.resolve("0.0.0.0", port_text, tcp::resolver::passive, ec);
    if (ec) return StatusFromError(ec, "listen tcp " + address);
    for (const auto& r : v4) endpoints.push_back(r.endpoint());
  } else {
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve(host, port_text, ec);
    if (ec) return StatusFromError(ec, "listen tcp " + address);
    // "localhost" listens on its IPv4 loopback address, where callers look first.
    for (const auto& r : results) {
      if (r.endpoint().address().is_v4()) endpoints.push_back(r.endpoint());
    }
    for (const auto& r : results) {
      if (!r.endpoint().address().is_v4()) endpoints.push_back(r.endpoint());
    }
  }
  boost::system::error_code last = asio::error::host_not_found;
  for (const tcp::endpoint& endpoint : endpoints) {
    tcp::acceptor acceptor(ioc);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) {
      last = ec;
      continue;
    }
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      last = ec;
      if (FamilyUnavailable(ec)) continue;
      break;
    }
    out->emplace(std::move(acceptor));
    return platform::Status::Ok();
  }
  return StatusFromError(last, "listen tcp " + address);
}

AcceptLoop::AcceptLoop(asio::io_context& ioc, tcp::acceptor&& acceptor,
                       bool strand_per_connection, OnSocket on_socket)
    : ioc_(ioc),
      acceptor_(std::move(acceptor)),
      backoff_(acceptor_.get_executor()),
      strand_per_connection_(strand_per_connection),
      on_socket_(std::move(on_socket)) {}

void AcceptLoop::Run() { DoAccept(); }

void AcceptLoop::Close() {
  boost::system::error_code ec;
  acceptor_.close(ec);
  backoff_.cancel();
}

void AcceptLoop::DoAccept() {
  auto on_accept = [self = shared_from_this()](const boost::system::error_code& ec,
                                               tcp::socket socket) {
    self->OnAccept(ec, std::move(socket));
  };
  if (strand_per_connection_) {
    acceptor_.async_accept(asio::make_strand(ioc_), std::move(on_accept));
  } else {
    acceptor_.async_accept(ioc_.get_executor(), std::move(on_accept));
  }
}

void AcceptLoop::OnAccept(const boost::system::error_code& ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (!ec) {
    delay_ = std::chrono::milliseconds(0);
    on_socket_(std::move(socket));
    return DoAccept();
  }
  // Out of descriptors (EMFILE, ENFILE) or memory: an immediate retry fails
  // the same way and spins a core.
  delay_ = delay_.count() == 0 ? kFirstBackoff : std::min(delay_ * 2, kLongestBackoff);
  backoff_.expires_after(delay_);
  backoff_.async_wait([self = shared_from_this()](const boost::system::error_code& wait_error) {
    if (wait_error || !self->acceptor_.is_open()) return;
    self->DoAccept();
  });
}

}  // namespace pelquin::net
