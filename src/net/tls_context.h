// The server side TLS context made from the certificate and key files.
// Inside the net module only.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <optional>

#include "net/server.h"

namespace pelquin::net {

// TLS 1.2 and 1.3; no pass-phrase prompt; a key that does not match the
// certificate is an error here rather than a failed handshake later.
platform::Status MakeTlsContext(const TlsFiles& files,
                                std::optional<boost::asio::ssl::context>* out);

}  // namespace pelquin::net
