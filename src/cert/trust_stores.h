// The stores this system's browsers take trusted authorities from, behind
// one interface; each system has its own file (posix/, windows/), and the
// build compiles the one for the system it builds for.
//
// The tool keeps a record of the stores it put the authority in, a line
// each; a store names its own line.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "cert/local_ca.h"
#include "platform/env.h"

namespace pelquin::cert {

class TrustStores {
 public:
  virtual ~TrustStores() = default;

  // Puts the authority (its certificate also in `authority_file`) in every
  // store this user can reach, telling `out` each step, and adds the line of
  // each store it is in to `record` when missing. Stops at the first store
  // that refuses it.
  virtual platform::Status Trust(const KeyPair& authority, const std::string& authority_file,
                                 std::string* record, std::ostream& out) = 0;
  // Tells `out` whether the store of a record line still holds the authority.
  virtual void Report(const std::string& line, const KeyPair& authority, std::ostream& out) = 0;
  // Takes the authority out of the store of a record line; `authority` is
  // nullptr when the tool's own copy of it is gone.
  virtual platform::Status Untrust(const std::string& line, const KeyPair* authority,
                                   std::ostream& out) = 0;
};

std::unique_ptr<TrustStores> NewTrustStores(platform::Env* env);

// Whether the record holds `line` (without its line feed) as a line.
inline bool RecordHolds(const std::string& record, const std::string& line) {
  return ("\n" + record).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace pelquin::cert
