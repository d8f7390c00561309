// pelquin-cert: makes the service's HTTPS trusted by this user's browsers.
//   install [--force]  a local authority (kept in the data folder, its key
//                      readable by the user only) name-constrained to the
//                      loopback names, server.crt / server.key issued by it,
//                      the authority registered with the browsers' stores
//   status             what is installed and until when
//   uninstall          the authority out of every store, its key deleted
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cert/local_ca.h"
#include "cert/trust_stores.h"
#include "platform/env.h"
#include "service/app_paths.h"

namespace {

using pelquin::platform::Env;
using pelquin::platform::FileAccess;
using pelquin::platform::Status;
namespace cert = pelquin::cert;

struct Paths {
  std::string authority_certificate, authority_key, server_certificate, server_key, stores;
};

Paths DataPaths(Env* env) {
  const std::string folder = pelquin::service::getAppDataDirectory();
  return {env->JoinPath(folder, "pelquin-ca.crt"), env->JoinPath(folder, "pelquin-ca.key"),
          env->JoinPath(folder, "server.crt"), env->JoinPath(folder, "server.key"),
          env->JoinPath(folder, "pelquin-ca.stores")};
}

// True only when both files can be read. A certificate without its key counts as no authority,
// because nothing could be issued with it.
bool ReadAuthority(Env* env, const Paths& paths, cert::KeyPair* authority) {
  return env->ReadFile(paths.authority_certificate, &authority->certificate).ok() &&
         env->ReadFile(paths.authority_key, &authority->private_key).ok();
}

// The stores the authority was put in, a line each.
std::vector<std::string> RecordedStores(Env* env, const Paths& paths) {
  std::string recorded;
  env->ReadFile(paths.stores, &recorded);
  std::vector<std::string> stores;
  size_t start = 0;
  // Only text ended by a line feed counts as a line. For "system\n/a\n" the first feed is at 6,
  // giving "system"; start becomes 7, the next feed at 9 gives "/a", and the search from 10 ends
  // the loop.
  for (size_t end = recorded.find('\n'); end != std::string::npos;
       start = end + 1, end = recorded.find('\n', start)) {
    stores.push_back(recorded.substr(start, end - start));
  }
  return stores;
}

// The name that goes into the authority: user "ann" on host "desk" gives "ann@desk", no host gives
// "ann", and neither gives "user".
std::string Owner(Env* env) {
  std::string user, host;
  env->GetVariable("USER", &user);
  env->GetVariable("HOSTNAME", &host);
  if (user.empty()) env->GetVariable("USERNAME", &user);  // Windows' names for them
  if (host.empty()) env->GetVariable("COMPUTERNAME", &host);
  if (user.empty()) user = "user";
  return host.empty() ? user : user + "@" + host;
}

// Returns the code so that a caller can report and leave in one statement. Code 1 is a failed
// operation; 2 is a wrong command line or a server certificate that needs --force.
int Fail(const std::string& message, int code = 1) {
  std::cerr << "pelquin-cert: " << message << "\n";
  return code;
}

// Can be run again: an authority that is already there is reused, and so is a server certificate
// it signed. The authority comes first because the server certificate is signed with its key, and
// the stores come last because they are given its certificate file.
int Install(Env* env, bool force) {
  const Paths paths = DataPaths(env);
  cert::KeyPair authority;
  if (!ReadAuthority(env, paths, &authority)) {
    Status s = cert::MakeAuthority(Owner(env), &authority);
    if (!s.ok()) return Fail(s.message);
    // ReadAuthority wants both files, so when a first run stops between these two writes, the lone
    // key is not used and the next run makes a new pair.
    s = env->WriteFile(paths.authority_key, authority.private_key, FileAccess::kOwnerOnly);
    if (s.ok())
      s = env->WriteFile(paths.authority_certificate, authority.certificate, FileAccess::kEveryone);
    if (!s.ok()) return Fail(s.message);
    std::cout << "made a local authority: " << paths.authority_certificate << "\n";
  }

  std::string existing;
  const bool has_server = env->ReadFile(paths.server_certificate, &existing).ok();
  // A server certificate signed by another key may be the user's own, so it is left untouched
  // unless --force is given. This also applies to one signed by an earlier authority whose files
  // are gone.
  if (has_server && !cert::IssuedBy(existing, authority) && !force) {
    return Fail(paths.server_certificate +
                    " exists and was not made by pelquin-cert; keep it, or replace it with "
                    "\"pelquin-cert install --force\"",
                2);
  }
  // Reached with a foreign certificate only under --force. One that this authority signed is kept,
  // even with --force.
  if (!has_server || !cert::IssuedBy(existing, authority)) {
    cert::KeyPair server;
    Status s = cert::IssueServerCertificate(authority, &server);
    if (s.ok()) s = env->WriteFile(paths.server_key, server.private_key, FileAccess::kOwnerOnly);
    if (s.ok())
      s = env->WriteFile(paths.server_certificate, server.certificate, FileAccess::kEveryone);
    if (!s.ok()) return Fail(s.message);
    std::cout << "issued " << paths.server_certificate << " for localhost, 127.0.0.1 and ::1\n";
  }

  // The earlier record is loaded first because Trust appends only the lines it lacks; starting
  // from an empty text would drop stores recorded by previous runs.
  std::string recorded;
  env->ReadFile(paths.stores, &recorded);
  Status s = cert::NewTrustStores(env)->Trust(authority, paths.authority_certificate, &recorded,
                                              std::cout);
  if (!s.ok()) return Fail(s.message);
  env->WriteFile(paths.stores, recorded, FileAccess::kEveryone);
  return 0;
}

// Exits with 3 when there is no complete authority, so that a script can tell this from a failure,
// which is 1.
int PrintStatus(Env* env) {
  const Paths paths = DataPaths(env);
  cert::KeyPair authority;
  if (!ReadAuthority(env, paths, &authority)) {
    std::cout << "not installed\n";
    return 3;
  }
  cert::CertificateFacts facts;
  if (!cert::ReadFacts(authority.certificate, &facts).ok()) return Fail("unreadable authority");
  std::cout << "authority: " << facts.common_name << ", valid until " << facts.not_after
            << "\n  SHA-256 " << facts.sha256 << "\n";
  std::string server;
  // A server certificate that is there but cannot be parsed is shown as "none", like a missing
  // one.
  if (env->ReadFile(paths.server_certificate, &server).ok() &&
      cert::ReadFacts(server, &facts).ok()) {
    std::cout << "server certificate: " << facts.common_name << ", valid until " << facts.not_after
              << (cert::IssuedBy(server, authority) ? "" : " (not issued by this authority)") << "\n";
  } else {
    std::cout << "server certificate: none\n";
  }
  std::unique_ptr<cert::TrustStores> stores = cert::NewTrustStores(env);
  for (const std::string& line : RecordedStores(env, paths)) stores->Report(line, authority, std::cout);
  return 0;
}

// The stores are cleared before any file is deleted. If one refuses, the early return leaves the
// authority and the record in place, so the command can be run again.
int Uninstall(Env* env) {
  const Paths paths = DataPaths(env);
  cert::KeyPair authority;
  const bool installed = ReadAuthority(env, paths, &authority);
  std::unique_ptr<cert::TrustStores> stores = cert::NewTrustStores(env);
  for (const std::string& line : RecordedStores(env, paths)) {
    Status s = stores->Untrust(line, installed ? &authority : nullptr, std::cout);
    if (!s.ok()) return Fail(s.message);
  }
  std::string server;
  // Only a pair whose certificate this authority signed is deleted; a certificate from elsewhere
  // stays, together with its key.
  if (installed && env->ReadFile(paths.server_certificate, &server).ok() &&
      cert::IssuedBy(server, authority)) {
    // Without its authority the server certificate is of no use to anyone.
    env->RemoveFile(paths.server_certificate);
    env->RemoveFile(paths.server_key);
  }
  // Runs even when `installed` is false, so half an authority or a leftover record is cleared too.
  for (const std::string& path : {paths.authority_key, paths.authority_certificate, paths.stores}) {
    env->RemoveFile(path);
  }
  std::cout << (installed ? "removed the local authority\n" : "nothing was installed\n");
  return 0;
}

}  // namespace

// The number of arguments must match exactly, so "status --force" gets the usage text and code 2
// instead of having its extra word ignored.
int main(int argc, char** argv) {
  Env* env = Env::Default();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "install") return Install(env, false);
  if (args.size() == 2 && args[0] == "install" && args[1] == "--force") return Install(env, true);
  if (args.size() == 1 && args[0] == "status") return PrintStatus(env);
  if (args.size() == 1 && args[0] == "uninstall") return Uninstall(env);
  return Fail("usage: pelquin-cert install [--force] | status | uninstall", 2);
}
