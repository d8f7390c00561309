// HTTP/2 on a TLS connection whose client chose "h2" by ALPN. Inside the
// net module only.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <memory>

#include "net/server_core.h"
#include "net/websocket_session.h"

namespace pelquin::net {

// Takes over a TLS stream after its handshake; `received` holds what was
// already read from it. The session serves its streams through the core's
// hooks with the same answer rule as HTTP/1.1 and is tracked for the stop.
void StartHttp2Session(const std::shared_ptr<ServerCore>& core, TlsStream&& stream,
                       boost::beast::flat_buffer&& received);

}  // namespace pelquin::net
