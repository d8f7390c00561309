// A certificate authority of this user's own, name-constrained to the
// loopback names (localhost, 127.0.0.1, ::1) and limited to web servers
// (extended key usage serverAuth) so that even a stolen key can vouch for no
// other site, mail or client, and the server certificate it issues for those
// names. Made with OpenSSL's own API; keys are ECDSA P-256.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace pelquin::cert {

// PEM texts of a certificate and its private key.
struct KeyPair {
  std::string certificate;
  std::string private_key;
};

inline constexpr int kAuthorityDays = 3650;  // ten years
inline constexpr int kServerDays = 825;      // about two years, the longest browsers take

// A new authority named `owner` (the user and machine it belongs to).
platform::Status MakeAuthority(const std::string& owner, KeyPair* authority);

// A server certificate for localhost, 127.0.0.1 and ::1 signed by `authority`.
platform::Status IssueServerCertificate(const KeyPair& authority, KeyPair* server);

// A server certificate for any names ("DNS:a,IP:b"): the authority's name
// constraints decide where it is accepted.
platform::Status IssueCertificate(const KeyPair& authority, const std::string& common_name,
                                  const std::string& alt_names, KeyPair* server);

// Whether `certificate` (PEM) was signed by the authority's key.
bool IssuedBy(std::string_view certificate, const KeyPair& authority);

// The certificate's subject common name and end of validity ("2036-12-15").
struct CertificateFacts {
  std::string common_name;
  std::string not_after;
  std::string sha256;  // fingerprint, hexadecimal with colons
};
platform::Status ReadFacts(std::string_view certificate, CertificateFacts* facts);

}  // namespace pelquin::cert
