// The connections of every server of the process, by client address. One
// client may hold ConnectionLimits().per_address of them and all clients
// together ConnectionLimits().total (sized in server.h), so that no client
// can take every descriptor of the process: a connection beyond is closed
// as it is accepted. Inside the net module only.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <memory>

#include "net/server.h"

namespace pelquin::net {

// Counts a connection from `client` for as long as `owner` lives.
void CountConnection(std::weak_ptr<void> owner, const boost::asio::ip::address& client);

// Whether one more connection from `client` may be served now.
bool AdmitsConnection(const boost::asio::ip::address& client);

}  // namespace pelquin::net
