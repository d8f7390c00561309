// Turning an HTTP session into a WebSocket link once the upgrade hook has
// accepted it. Inside the net module only.
#pragma once

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "net/server_core.h"

namespace pelquin::net {

using RequestMessage = boost::beast::http::request<boost::beast::http::string_body>;
using TlsStream = boost::asio::ssl::stream<boost::beast::tcp_stream>;

// Completes the handshake on the stream, hands the link to the core's
// `upgraded` hook and starts reading frames. A client sends no frame before
// the handshake's answer, so nothing read past the request is lost.
void AcceptWebSocket(const std::shared_ptr<ServerCore>& core, boost::beast::tcp_stream&& stream,
                     RequestMessage&& message, std::shared_ptr<HttpRequest> request,
                     HttpAnswer accepted);
void AcceptWebSocket(const std::shared_ptr<ServerCore>& core, TlsStream&& stream,
                     RequestMessage&& message, std::shared_ptr<HttpRequest> request,
                     HttpAnswer accepted);

}  // namespace pelquin::net
