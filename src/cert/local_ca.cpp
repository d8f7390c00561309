/*
 * Creates a local certificate authority with OpenSSL, issues server certificates from it and reads
 * certificates back. MakeAuthority and IssueCertificate follow the same path: a new key, the
 * common parts from NewCertificate, the issuer name, the extensions and last the signature, which
 * covers everything set before it. Keys and certificates come in and go out as PEM text; inside,
 * owning pointers free them on every return.
 */
#include "cert/local_ca.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace pelquin::cert {

namespace {

// The free function is a template argument, so the deleter holds no state. It must return void,
// which BIO_free_all does and BIO_free does not.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

platform::Status OpenSslError(const std::string& what) {
  // Takes the oldest entry of the thread's error queue as the reason; the rest is cleared below so
  // that a later failure does not report it.
  unsigned long code = ERR_get_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return platform::Status::Library(what + ": " + text);
}

Key NewKey() { return Key(EVP_EC_gen("P-256")); }

std::string ToPem(X509* certificate) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), certificate);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO and has no closing NUL, so it is copied by size before the BIO is
  // freed.
  return std::string(data, static_cast<size_t>(size));
}

std::string ToPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // No cipher or passphrase is given, so KeyFromPem can read the text back without one.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

Certificate CertificateFromPem(std::string_view pem) {
  // The BIO reads the caller's bytes in place, so they must stay valid until parsing ends; the
  // explicit length means they need no closing NUL.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Key KeyFromPem(std::string_view pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Tells OpenSSL where computed values come from: "hash" uses the public key of `certificate`,
  // "keyid:always" the key identifier of `issuer`. Both must be set before this call.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  // X509_add_ext appends a copy, so the extension made here is freed whether or not that worked.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate with a random serial, `days` of validity from now, the
// subject `common_name` and `key`'s public half.
Certificate NewCertificate(const std::string& common_name, int days, EVP_PKEY* key) {
  Certificate certificate(X509_new());
  if (!certificate) return nullptr;
  // The version field counts from zero: 2 means version 3, the one that has extensions.
  X509_set_version(certificate.get(), 2);
  unsigned char serial[16];
  // Random serials keep the certificates of one authority apart without a stored counter.
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;  // positive
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60 * 60);  // clocks that lag a little
  // With no base time given, the days count from now and not from notBefore, so the whole span is
  // `days` plus one hour.
  X509_time_adj_ex(X509_getm_notAfter(certificate.get()), days, 0, nullptr);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Pelquin"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  return certificate;
}

}  // namespace

platform::Status MakeAuthority(const std::string& owner, KeyPair* authority) {
  Key key = NewKey();
  if (!key) return OpenSslError("authority key");
  Certificate ca = NewCertificate("Pelquin local CA (" + owner + ")", kAuthorityDays, key.get());
  if (!ca) return OpenSslError("authority certificate");
  // Issuer and subject are the same, as a self-signed root needs; the subject was filled in by
  // NewCertificate.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  // The first extension that fails ends the chain. "pathlen:0" lets this authority sign server
  // certificates but no further authority, and its subject key identifier is what IssueCertificate
  // later refers to.
  const bool extended =
      AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
      AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") &&
      // Web servers only: a mail or client certificate it signs is refused.
      AddExtension(ca.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
      AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") &&
      // Only the loopback names, whatever a certificate it signs claims.
      AddExtension(ca.get(), ca.get(), NID_name_constraints,
                   "critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,"
                   "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  if (!extended) return OpenSslError("authority extensions");
  // X509_sign returns the signature's size, so 0 means failure. The caller's pair is filled only
  // after this step.
  if (X509_sign(ca.get(), key.get(), EVP_sha256()) == 0) return OpenSslError("signing the authority");
  authority->certificate = ToPem(ca.get());
  authority->private_key = ToPem(key.get());
  return platform::Status::Ok();
}

platform::Status IssueServerCertificate(const KeyPair& authority, KeyPair* server) {
  // These are the same three names that the authority's name constraints permit.
  return IssueCertificate(authority, "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", server);
}

platform::Status IssueCertificate(const KeyPair& authority, const std::string& common_name,
                                  const std::string& alt_names, KeyPair* server) {
  Certificate ca = CertificateFromPem(authority.certificate);
  Key ca_key = KeyFromPem(authority.private_key);
  if (!ca || !ca_key) return OpenSslError("reading the authority");
  Key key = NewKey();
  if (!key) return OpenSslError("server key");
  Certificate certificate = NewCertificate(common_name, kServerDays, key.get());
  if (!certificate) return OpenSslError("server certificate");
  // Verifiers find the issuer by name, so this must equal the authority's subject.
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca.get()));
  // The authority is passed as issuer here, unlike in MakeAuthority. "keyid:always" makes the step
  // fail if the authority has no key identifier to copy.
  const bool extended =
      AddExtension(certificate.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") &&
      AddExtension(certificate.get(), ca.get(), NID_key_usage, "critical,digitalSignature") &&
      AddExtension(certificate.get(), ca.get(), NID_ext_key_usage, "serverAuth") &&
      AddExtension(certificate.get(), ca.get(), NID_subject_key_identifier, "hash") &&
      AddExtension(certificate.get(), ca.get(), NID_authority_key_identifier, "keyid:always") &&
      AddExtension(certificate.get(), ca.get(), NID_subject_alt_name, alt_names.c_str());
  if (!extended) return OpenSslError("server extensions");
  // Signed with the authority's key, while the certificate itself carries the new server key.
  if (X509_sign(certificate.get(), ca_key.get(), EVP_sha256()) == 0) {
    return OpenSslError("signing the server certificate");
  }
  server->certificate = ToPem(certificate.get());
  server->private_key = ToPem(key.get());
  return platform::Status::Ok();
}

bool IssuedBy(std::string_view certificate, const KeyPair& authority) {
  Certificate issued = CertificateFromPem(certificate);
  Certificate ca = CertificateFromPem(authority.certificate);
  if (!issued || !ca) {
    ERR_clear_error();
    return false;
  }
  // Borrowed from `ca`, so it is not freed here.
  EVP_PKEY* ca_key = X509_get0_pubkey(ca.get());
  // Compares the signature only; dates and names play no part. X509_verify can also return a
  // negative value on error, hence the test for exactly 1.
  const bool ok = ca_key != nullptr && X509_verify(issued.get(), ca_key) == 1;
  // A failed check leaves entries in the error queue that a later OpenSslError would otherwise
  // report.
  ERR_clear_error();
  return ok;
}

platform::Status ReadFacts(std::string_view certificate, CertificateFacts* facts) {
  Certificate parsed = CertificateFromPem(certificate);
  if (!parsed) return OpenSslError("reading the certificate");
  char name[256] = "";
  X509_NAME_get_text_by_NID(X509_get_subject_name(parsed.get()), NID_commonName, name, sizeof name);
  facts->common_name = name;
  struct tm end {};
  ASN1_TIME_to_tm(X509_get0_notAfter(parsed.get()), &end);
  // The date takes 10 characters and the NUL; it is the UTC day, as certificate times are in UTC.
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &end);
  facts->not_after = date;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(parsed.get(), EVP_sha256(), digest, &length);
  static const char kHex[] = "0123456789ABCDEF";
  // Cleared because the loop appends and `facts` may be reused.
  facts->sha256.clear();
  for (unsigned int i = 0; i < length; ++i) {
    // Colons go between bytes only: 32 bytes give 64 digits and 31 colons, 95 characters in all.
    if (i > 0) facts->sha256 += ':';
    facts->sha256 += kHex[digest[i] >> 4];
    facts->sha256 += kHex[digest[i] & 0xF];
  }
  return platform::Status::Ok();
}

}  // namespace pelquin::cert
