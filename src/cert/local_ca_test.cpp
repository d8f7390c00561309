/*
 * Builds throwaway authorities in memory and checks what OpenSSL's own verifier makes of the
 * certificates they issue. Each test starts with a fresh MakeAuthority, since issuing needs the
 * authority's key, and then reads the PEM texts back. Verify stands in for a browser that trusts
 * one root, so the tests can tell an accepted host from a refused one by the error code.
 */
#include "cert/local_ca.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace pelquin::cert {
namespace {

// Returns nullptr when the text holds no readable certificate; otherwise the caller must call
// X509_free on the result. The BIO only views the memory of `pem`, but the parsed certificate does
// not depend on it, so the BIO can go at once.
X509* Parse(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return certificate;
}

// OpenSSL's verification of `server` for `host` (a name or an address)
// with `authority` as the only trusted root: X509_V_OK or the error.
int Verify(const KeyPair& authority, const std::string& server, const std::string& host) {
  X509* root = Parse(authority.certificate);
  X509* leaf = Parse(server);
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  // No intermediate certificates are passed, so the leaf has to chain straight to the root.
  X509_STORE_CTX_init(context, store, leaf, nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
  // Only a text that parses as an address is accepted here; "localhost" is not, and falls through
  // to the host name check. The parameters belong to the context and are not freed separately.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  }
  X509_verify_cert(context);
  const int error = X509_STORE_CTX_get_error(context);
  // The context refers to the store and the leaf, so it is freed before them.
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  X509_free(leaf);
  X509_free(root);
  return error;
}

TEST(LocalCa, TheServerCertificateVerifiesForTheLoopbackNamesOnly) {
  KeyPair authority, server;
  ASSERT_TRUE(MakeAuthority("tester@desk", &authority).ok());
  ASSERT_TRUE(IssueServerCertificate(authority, &server).ok());
  for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
    EXPECT_EQ(Verify(authority, server.certificate, host), X509_V_OK) << host;
  }
  for (const char* host : {"example.com", "localhost.example.com", "127.0.0.2"}) {
    EXPECT_NE(Verify(authority, server.certificate, host), X509_V_OK) << host;
  }
  EXPECT_TRUE(IssuedBy(server.certificate, authority));
  KeyPair stranger;
  ASSERT_TRUE(MakeAuthority("someone@else", &stranger).ok());
  EXPECT_FALSE(IssuedBy(server.certificate, stranger));
  EXPECT_FALSE(IssuedBy("not a certificate", authority));
}

TEST(LocalCa, EvenItsOwnKeyCannotVouchForAnotherSite) {
  KeyPair authority, rogue;
  ASSERT_TRUE(MakeAuthority("tester@desk", &authority).ok());
  // A certificate for another site, signed with the (stolen) authority key.
  ASSERT_TRUE(IssueCertificate(authority, "bank.example", "DNS:bank.example", &rogue).ok());
  // The host asked for is the certificate's own name, so a name mismatch cannot explain the
  // failure: the authority's constraints must.
  EXPECT_EQ(Verify(authority, rogue.certificate, "bank.example"), X509_V_ERR_PERMITTED_VIOLATION);
  ASSERT_TRUE(IssueCertificate(authority, "lan", "IP:192.168.1.10", &rogue).ok());
  EXPECT_EQ(Verify(authority, rogue.certificate, "192.168.1.10"), X509_V_ERR_PERMITTED_VIOLATION);
}

TEST(LocalCa, TheAuthorityVouchesForWebServersOnly) {
  KeyPair authority;
  ASSERT_TRUE(MakeAuthority("tester@desk", &authority).ok());
  X509* ca = Parse(authority.certificate);
  ASSERT_NE(ca, nullptr);
  // Equality also fails for an extra usage, or for no extension at all, which OpenSSL reports as
  // UINT32_MAX.
  EXPECT_EQ(X509_get_extended_key_usage(ca), static_cast<uint32_t>(XKU_SSL_SERVER));
  // What OpenSSL asks of every authority in a chain, by purpose.
  EXPECT_EQ(X509_check_purpose(ca, X509_PURPOSE_SSL_SERVER, 1), 1);
  for (int purpose : {X509_PURPOSE_SSL_CLIENT, X509_PURPOSE_SMIME_SIGN, X509_PURPOSE_SMIME_ENCRYPT}) {
    EXPECT_EQ(X509_check_purpose(ca, purpose, 1), 0) << purpose;
  }
  // The name constraints are still there.
  EXPECT_GE(X509_get_ext_by_NID(ca, NID_name_constraints, -1), 0);
  X509_free(ca);
}

TEST(LocalCa, FactsOfACertificate) {
  KeyPair authority;
  ASSERT_TRUE(MakeAuthority("tester@desk", &authority).ok());
  CertificateFacts facts;
  ASSERT_TRUE(ReadFacts(authority.certificate, &facts).ok());
  EXPECT_EQ(facts.common_name, "Pelquin local CA (tester@desk)");
  EXPECT_EQ(facts.not_after.size(), 10u);
  // 32 bytes of two digits each with 31 colons between them: 95 characters.
  EXPECT_EQ(facts.sha256.size(), 32u * 3 - 1);
  EXPECT_NE(authority.private_key.find("PRIVATE KEY"), std::string::npos);
  EXPECT_FALSE(ReadFacts("garbage", &facts).ok());
}

}  // namespace
}  // namespace pelquin::cert
