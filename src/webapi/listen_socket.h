// Opening the listening socket of a server from a listen address
// ("localhost:8989", ":8989"), shared by the web API and push servers.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>

#include "platform/env.h"

namespace pelquin::webapi {

// An empty host listens on every interface (one dual-stack socket where the
// system has IPv6); a named host on its IPv4 addresses first. The error
// names the address ("listen tcp ADDRESS: reason").
platform::Status OpenAcceptor(boost::asio::io_context& ioc, const std::string& address,
                              std::optional<boost::asio::ip::tcp::acceptor>* out);

}  // namespace pelquin::webapi
