// The Windows-only part of the cert module: it calls CryptoAPI directly, as
// the NSS stores run certutil, since the store belongs to the system and not
// to the platform layer. The build compiles windows/ only for Windows;
// crypt32 comes with the static OpenSSL that the module links there.
#include "cert/windows/windows_root_store.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <memory>
#include <vector>

namespace pelquin::cert {

namespace {

using platform::Status;

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct ContextFreer {
  void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};
using Context = std::unique_ptr<const CERT_CONTEXT, ContextFreer>;

// The current user's Root store. It also shows the machine's Root
// certificates; what is added goes into the user's own part.
Store OpenRoot(bool read_only) {
  DWORD flags = CERT_SYSTEM_STORE_CURRENT_USER;
  // Not "open existing": a new user's store is there in name before anything
  // has been put in it.
  if (read_only) flags |= CERT_STORE_READONLY_FLAG;
  return Store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, flags, L"Root"));
}

// The DER form of the first certificate of a PEM text.
bool ToDer(const std::string& pem, std::vector<BYTE>* der) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return false;
  }
  der->resize(size);
  return CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, der->data(), &size, nullptr, nullptr) &&
         size > 0;
}

// The thumbprint of a PEM certificate: the SHA-1 of its DER form, which is
// how Windows names a certificate in its stores.
bool Thumbprint(const std::string& pem, std::vector<BYTE>* hash) {
  std::vector<BYTE> der;
  if (!ToDer(pem, &der)) return false;
  Context context(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                               static_cast<DWORD>(der.size())));
  if (!context) return false;
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(context.get(), CERT_SHA1_HASH_PROP_ID, nullptr, &size)) {
    return false;
  }
  hash->resize(size);
  return CertGetCertificateContextProperty(context.get(), CERT_SHA1_HASH_PROP_ID, hash->data(),
                                           &size) != FALSE;
}

// The next certificate of `store` with this thumbprint, or none.
Context FindByThumbprint(HCERTSTORE store, std::vector<BYTE>& hash) {
  CRYPT_HASH_BLOB blob{static_cast<DWORD>(hash.size()), hash.data()};
  return Context(CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                            CERT_FIND_SHA1_HASH, &blob, nullptr));
}

// A "No" in Windows' confirmation dialog, or no desktop to show it on:
// crypt32 sets the cancellation as an HRESULT.
bool Declined(DWORD error) {
  return error == ERROR_CANCELLED || error == static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_CANCELLED));
}

}  // namespace

bool WindowsRootStore::available() { return OpenRoot(true) != nullptr; }

Status WindowsRootStore::Add(const std::string& certificate_pem) {
  std::vector<BYTE> der;
  if (!ToDer(certificate_pem, &der)) return Status::Invalid("the authority is not a PEM certificate");
  Store store = OpenRoot(false);
  if (!store) {
    const DWORD error = GetLastError();
    return Status::Error(static_cast<int>(error),
                         "cannot open the current user's Root store: " + env_->ErrorText(error));
  }
  // Here Windows shows its confirmation dialog and waits for the user.
  if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(),
                                        static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING,
                                        nullptr)) {
    const DWORD error = GetLastError();
    if (Declined(error)) {
      return Status::Error(static_cast<int>(error),
                           "the authority was not added to the current user's Root store: "
                           "Windows' confirmation was declined");
    }
    return Status::Error(static_cast<int>(error),
                         "cannot add the authority to the current user's Root store: " +
                             env_->ErrorText(error));
  }
  return Status::Ok();
}

Status WindowsRootStore::Remove(const std::string& certificate_pem) {
  std::vector<BYTE> hash;
  if (!Thumbprint(certificate_pem, &hash)) return Status::Invalid("the authority is not a PEM certificate");
  Store store = OpenRoot(false);
  if (!store) {
    const DWORD error = GetLastError();
    return Status::Error(static_cast<int>(error),
                         "cannot open the current user's Root store: " + env_->ErrorText(error));
  }
  // The user's own copy, and the machine's when an administrator put one
  // there as well (which only an administrator may remove). A few rounds at
  // most: a store that reports a deletion but keeps the certificate must
  // not hold uninstall up.
  for (int round = 0; round < 4; ++round) {
    Context found = FindByThumbprint(store.get(), hash);
    if (!found) {
      // Windows writes a deletion through at once; Wine keeps it until the
      // store is committed, and closing the store does not do that.
      CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
      return Status::Ok();
    }
    // The call frees the context whatever its outcome; Windows asks the
    // user here too.
    if (!CertDeleteCertificateFromStore(found.release())) {
      const DWORD error = GetLastError();
      if (Declined(error)) {
        return Status::Error(static_cast<int>(error),
                             "the authority is still in the current user's Root store: Windows' "
                             "confirmation was declined");
      }
      return Status::Error(static_cast<int>(error),
                           "cannot remove the authority from the current user's Root store: " +
                               env_->ErrorText(error));
    }
  }
  return Status::Library("the authority is still in the current user's Root store after removal");
}

bool WindowsRootStore::Holds(const std::string& certificate_pem) {
  std::vector<BYTE> hash;
  if (!Thumbprint(certificate_pem, &hash)) return false;
  Store store = OpenRoot(true);
  return store && FindByThumbprint(store.get(), hash) != nullptr;
}

}  // namespace pelquin::cert
