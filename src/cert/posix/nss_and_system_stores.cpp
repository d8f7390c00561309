/*
 * Changes the two kinds of Linux store by running their own tools as child processes and turning
 * exit codes into Status values. NssStores finds certutil once, in its constructor, and passes
 * each operation on a database through Run. SystemStore writes or deletes one fixed file and then
 * has Update rebuild the system's bundle.
 */
#include "cert/posix/nss_and_system_stores.h"

namespace pelquin::cert {

namespace {

constexpr const char* kCertutilPaths[] = {"/usr/bin/certutil", "/usr/local/bin/certutil"};

}  // namespace

// The first path that exists wins; with none, certutil_ stays empty and available() is false.
NssStores::NssStores(platform::Env* env) : env_(env) {
  for (const char* path : kCertutilPaths) {
    if (env_->PathExists(path, nullptr)) {
      certutil_ = path;
      break;
    }
  }
}

bool NssStores::available() { return !certutil_.empty(); }

// Returns the exit code, or -1 when the process cannot be started. The output is read to its end
// before Wait, since a child blocked on a full pipe would never exit.
int NssStores::Run(const std::vector<std::string>& arguments, std::string* output) {
  std::vector<std::string> argv = {certutil_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::unique_ptr<platform::ChildProcess> child;
  if (!env_->StartProcess(argv, std::string(), &child).ok()) return -1;
  std::string text;
  for (;;) {
    std::string chunk;
    if (!child->Read(&chunk, 4096).ok() || chunk.empty()) break;
    text += chunk;
  }
  int code = -1;
  child->Wait(&code);
  if (output != nullptr) *output = text;
  return code;
}

// Without HOME there is no place to look, and the list is empty.
std::vector<std::string> NssStores::Databases() {
  std::vector<std::string> databases;
  std::string home;
  if (!env_->GetVariable("HOME", &home) || home.empty()) return databases;
  const std::string chromium = env_->JoinPath(home, ".pki/nssdb");
  if (!env_->PathExists(env_->JoinPath(chromium, "cert9.db"), nullptr) && available()) {
    // As Chromium makes it: the user's certificates and keys are theirs alone.
    env_->CreatePrivateFolder(chromium);
    // The "sql:" prefix selects the format that keeps certificates in cert9.db. The empty password
    // keeps certutil from asking for one.
    Run({"-N", "-d", "sql:" + chromium, "--empty-password"});
  }
  // Looked up again because neither the folder's creation nor certutil's result was checked above.
  if (env_->PathExists(env_->JoinPath(chromium, "cert9.db"), nullptr)) databases.push_back(chromium);
  const std::string firefox = env_->JoinPath(home, ".mozilla/firefox");
  for (const std::string& name : env_->ListFolder(firefox)) {
    const std::string profile = env_->JoinPath(firefox, name);
    // Skips entries that are not profiles, such as profiles.ini.
    if (env_->PathExists(env_->JoinPath(profile, "cert9.db"), nullptr)) databases.push_back(profile);
  }
  return databases;
}

platform::Status NssStores::Add(const std::string& database, const std::string& certificate_file) {
  // Trusted to identify web sites ("C"), nothing else.
  const int code = Run({"-A", "-d", "sql:" + database, "-n", kAuthorityNickname, "-t", "C,,", "-i",
                        certificate_file});
  return code == 0 ? platform::Status::Ok()
                   : platform::Status::Error(code, "certutil could not add the authority to " +
                                                       database);
}

platform::Status NssStores::Remove(const std::string& database) {
  const int code = Run({"-D", "-d", "sql:" + database, "-n", kAuthorityNickname});
  return code == 0 ? platform::Status::Ok()
                   : platform::Status::Error(code, "certutil could not remove the authority from " +
                                                       database);
}

// certutil fails when no certificate has the nickname; a failure to start it (-1) also reads as
// not held.
bool NssStores::Holds(const std::string& database) {
  return Run({"-L", "-d", "sql:" + database, "-n", kAuthorityNickname}) == 0;
}

bool SystemStore::available() {
  return env_->IsFolder("/usr/local/share/ca-certificates") &&
         env_->PathExists("/usr/sbin/update-ca-certificates", nullptr);
}

platform::Status SystemStore::Update() {
  std::unique_ptr<platform::ChildProcess> child;
  platform::Status s = env_->StartProcess({"/usr/sbin/update-ca-certificates"}, std::string(), &child);
  if (!s.ok()) return s;
  std::string chunk;
  while (child->Read(&chunk, 4096).ok() && !chunk.empty()) chunk.clear();
  int code = -1;
  child->Wait(&code);
  return code == 0 ? platform::Status::Ok()
                   : platform::Status::Error(code, "update-ca-certificates failed");
}

// If the file cannot be written, the update is not run and the write's error is returned.
platform::Status SystemStore::Add(const std::string& certificate_pem) {
  platform::Status s = env_->WriteFile(kFile, certificate_pem, platform::FileAccess::kEveryone);
  return s.ok() ? Update() : s;
}

platform::Status SystemStore::Remove() {
  platform::Status s = env_->RemoveFile(kFile);
  return s.ok() ? Update() : s;
}

bool SystemStore::Holds() { return env_->PathExists(kFile, nullptr); }

}  // namespace pelquin::cert
