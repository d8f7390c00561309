#include "net/tls_context.h"

#include "net/asio_status.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>

namespace pelquin::net {

namespace asio = boost::asio;
namespace ssl = asio::ssl;

namespace {

// Offers HTTP/2 first, then HTTP/1.1, through ALPN. A client that names
// neither (or asks for nothing) speaks HTTP/1.1 as before ALPN.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
               unsigned int inlen, void*) {
  static const unsigned char kServerProtocols[] = {2, 'h', '2', 8, 'h', 't', 't',
                                                   'p', '/', '1', '.', '1'};
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, outlen, kServerProtocols, sizeof kServerProtocols, in,
                            inlen) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";

}  // namespace

platform::Status MakeTlsContext(const TlsFiles& files, std::optional<ssl::context>* out) {
  auto* env = platform::Env::Default();
  std::string chain, key;
  platform::Status s = env->ReadFile(files.certificate_chain, &chain);
  if (!s.ok()) return s;
  s = env->ReadFile(files.private_key, &key);
  if (!s.ok()) return s;
  out->emplace(ssl::context::tls_server);
  ssl::context& context = **out;
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                      ssl::context::no_tlsv1_1);
  // TLS 1.2 with forward secrecy and AEAD only (no static RSA key exchange,
  // no CBC with SHA-1); TLS 1.3 keeps OpenSSL's own suites.
  SSL_CTX_set_cipher_list(context.native_handle(), kTls12Ciphers);
  // A key protected by a pass phrase would make OpenSSL ask for it on the
  // terminal and start-up would stop there: no pass phrase is given, so
  // such a key is refused like any unusable one.
  context.set_password_callback(
      [](std::size_t, ssl::context::password_purpose) { return std::string(); });
  boost::system::error_code ec;
  context.use_certificate_chain(asio::buffer(chain), ec);
  if (ec) return StatusFromError(ec, "certificate " + files.certificate_chain);
  context.use_private_key(asio::buffer(key), ssl::context::pem, ec);
  if (ec) return StatusFromError(ec, "private key " + files.private_key);
  // Otherwise every handshake would fail while the log says started.
  if (SSL_CTX_check_private_key(context.native_handle()) != 1) {
    ERR_clear_error();
    return platform::Status::Invalid("private key " + files.private_key +
                                     " does not match certificate " +
                                     files.certificate_chain);
  }
  SSL_CTX_set_alpn_select_cb(context.native_handle(), SelectAlpn, nullptr);
  return platform::Status::Ok();
}

}  // namespace pelquin::net
