// Windows' browsers trust what the current user's Root store holds. The
// Linux stores are never looked for: under Wine their paths reach the host's.
#include <memory>

#include "cert/trust_stores.h"
#include "cert/windows/windows_root_store.h"

namespace pelquin::cert {

namespace {

using platform::Status;

// The line of the stores record that stands for the current user's Root store.
constexpr const char* kUserRootStore = "windows-user-root";

class WindowsTrustStores final : public TrustStores {
 public:
  explicit WindowsTrustStores(platform::Env* env) : root_(env) {}

  Status Trust(const KeyPair& authority, const std::string& authority_file, std::string* record,
               std::ostream& out) override {
    if (!root_.Holds(authority.certificate)) {
      out << "Windows asks you to confirm the local authority for this user\n" << std::flush;
      Status s = root_.Add(authority.certificate);
      if (!s.ok()) return s;
      out << "trusted in the current user's Root store\n";
    }
    if (!RecordHolds(*record, kUserRootStore)) *record += std::string(kUserRootStore) + "\n";
    return Status::Ok();
  }

  void Report(const std::string& line, const KeyPair& authority, std::ostream& out) override {
    if (line == kUserRootStore) {
      out << "trusted in the current user's Root store"
          << (root_.Holds(authority.certificate) ? "" : " (no longer there)") << "\n";
      return;
    }
    // A line this system never writes.
    out << "trusted in " << line << " (no longer there)\n";
  }

  Status Untrust(const std::string& line, const KeyPair* authority, std::ostream& out) override {
    if (line != kUserRootStore) return Status::Ok();
    if (authority != nullptr && root_.Holds(authority->certificate)) {
      Status s = root_.Remove(authority->certificate);
      if (!s.ok()) return s;
      out << "no longer trusted in the current user's Root store\n";
    }
    return Status::Ok();
  }

 private:
  WindowsRootStore root_;
};

}  // namespace

std::unique_ptr<TrustStores> NewTrustStores(platform::Env* env) {
  return std::make_unique<WindowsTrustStores>(env);
}

}  // namespace pelquin::cert
