// The current user's Root store on Windows ("Trusted Root Certification
// Authorities" of this user), which Edge, Chrome and recent Firefox read
// there. It plays the part the NSS databases play on Linux.
//
// Windows asks the user to confirm every addition to this store, and every
// removal, in a dialog of its own: Add and Remove return once the user has
// answered, and a refusal comes back as an error. Where no one can answer
// (no desktop), Windows refuses at once.
#pragma once

#include <string>

#include "platform/env.h"

namespace pelquin::cert {

class WindowsRootStore {
 public:
  // `env` gives the system's text for an error number.
  explicit WindowsRootStore(platform::Env* env) : env_(env) {}

  // Whether the store can be opened at all.
  bool available();
  // Adds the certificate (PEM); one that is there already stays as it is.
  platform::Status Add(const std::string& certificate_pem);
  // Removes the certificate with the same thumbprint (the SHA-1 of its DER
  // form) as `certificate_pem`; nothing to remove is no error.
  platform::Status Remove(const std::string& certificate_pem);
  bool Holds(const std::string& certificate_pem);

 private:
  platform::Env* env_;
};

}  // namespace pelquin::cert
