// On Linux the browsers read the user's NSS databases, and the system's
// store (ca-certificates) when an administrator runs the tool.
#include <memory>

#include "cert/posix/nss_and_system_stores.h"
#include "cert/trust_stores.h"
#include "platform/privileges.h"

namespace pelquin::cert {

namespace {

using platform::Status;

// The line of the stores record that stands for the system store; every
// other line is an NSS database.
constexpr const char* kSystemStore = "system";

// Joins both kinds of store under one record. The system store has the line "system" and an NSS
// database has its folder path, so Report and Untrust can tell from the line alone which store to
// ask.
class PosixTrustStores final : public TrustStores {
 public:
  explicit PosixTrustStores(platform::Env* env) : env_(env), nss_(env) {}

  Status Trust(const KeyPair& authority, const std::string& authority_file, std::string* record,
               std::ostream& out) override {
    SystemStore system(env_);
    if (platform::RunningAsAdministrator() && system.available()) {
      std::string present;
      // Compares the contents, not just the presence, so a file left by another authority is
      // overwritten.
      if (!env_->ReadFile(SystemStore::kFile, &present).ok() || present != authority.certificate) {
        Status s = system.Add(authority.certificate);
        if (!s.ok()) return s;
        out << "trusted in the system store (" << SystemStore::kFile << ")\n";
      }
      // Recorded even when nothing had to be added, because Untrust is only called for recorded
      // lines. A second run finds the line and leaves the record as it was.
      if (!RecordHolds(*record, kSystemStore)) *record += std::string(kSystemStore) + "\n";
    }
    if (!nss_.available()) {
      out << "certutil (Debian package libnss3-tools) is not installed: the browsers' "
             "stores were left alone\n";
      // Missing certutil is not an error: the system store may already have been handled above.
      return Status::Ok();
    }
    for (const std::string& database : nss_.Databases()) {
      if (!nss_.Holds(database)) {
        Status s = nss_.Add(database, authority_file);
        if (!s.ok()) return s;
        out << "trusted in " << database << "\n";
      }
      if (!RecordHolds(*record, database)) *record += database + "\n";
    }
    return Status::Ok();
  }

  void Report(const std::string& line, const KeyPair& authority, std::ostream& out) override {
    if (line == kSystemStore) {
      out << "trusted in the system store" << (SystemStore(env_).Holds() ? "" : " (no longer there)")
          << "\n";
      return;
    }
    // available() is asked first, as Holds would otherwise try to start a program with an empty
    // path.
    out << "trusted in " << line << (nss_.available() && nss_.Holds(line) ? "" : " (no longer there)")
        << "\n";
  }

  // `authority` is not needed here: the system store goes by its fixed file and NSS by the
  // nickname, so nullptr works too. A store that no longer holds the authority counts as done.
  Status Untrust(const std::string& line, const KeyPair* authority, std::ostream& out) override {
    if (line == kSystemStore) {
      SystemStore system(env_);
      if (system.Holds()) {
        Status s = system.Remove();
        if (!s.ok()) return s;
        out << "no longer trusted in the system store\n";
      }
      return Status::Ok();
    }
    if (nss_.available() && nss_.Holds(line)) {
      Status s = nss_.Remove(line);
      if (!s.ok()) return s;
      out << "no longer trusted in " << line << "\n";
    }
    return Status::Ok();
  }

 private:
  platform::Env* env_;
  NssStores nss_;
};

}  // namespace

std::unique_ptr<TrustStores> NewTrustStores(platform::Env* env) {
  return std::make_unique<PosixTrustStores>(env);
}

}  // namespace pelquin::cert
