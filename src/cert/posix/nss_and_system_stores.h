// The NSS certificate databases of this user that Chromium and Firefox read
// on Linux (~/.pki/nssdb and each Firefox profile), changed with NSS's own
// certutil (Debian's libnss3-tools), started without a shell.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace pelquin::cert {

inline constexpr const char* kAuthorityNickname = "Pelquin local CA";

class NssStores {
 public:
  explicit NssStores(platform::Env* env);

  // Whether certutil can be run at all.
  bool available();
  // The databases of this user: ~/.pki/nssdb (made when missing, as
  // Chromium would) and every Firefox profile that has one.
  std::vector<std::string> Databases();

  platform::Status Add(const std::string& database, const std::string& certificate_file);
  platform::Status Remove(const std::string& database);
  bool Holds(const std::string& database);

 private:
  int Run(const std::vector<std::string>& arguments, std::string* output = nullptr);
  platform::Env* env_;
  std::string certutil_;
};

// The system's store (Debian's ca-certificates): the authority as a file in
// /usr/local/share/ca-certificates, then update-ca-certificates. Only for an
// administrator.
class SystemStore {
 public:
  explicit SystemStore(platform::Env* env) : env_(env) {}
  static constexpr const char* kFile = "/usr/local/share/ca-certificates/pelquin-local-ca.crt";
  bool available();
  platform::Status Add(const std::string& certificate_pem);
  platform::Status Remove();
  bool Holds();

 private:
  platform::Status Update();
  platform::Env* env_;
};

}  // namespace pelquin::cert
