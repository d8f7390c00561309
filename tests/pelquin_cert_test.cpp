// pelquin-cert against a temporary home (its NSS databases) and data
// folder: install, status, uninstall, a server certificate it did not make,
// and the running service's HTTPS trusted through the authority.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/privileges.h"
#include "support/program_run.h"
#include "support/reader_service_test.h"

namespace pelquin::testing {
namespace {

class PelquinCertTest : public ReaderServiceTest {
 protected:
  void SetUp() override {
    ReaderServiceTest::SetUp();
    // The tool finds the data folder by APPDATA, the browsers' stores by HOME.
    home_ = env_->JoinPath(files_.path(), "home");
    ASSERT_TRUE(env_->CreateFolders(home_).ok());
    saved_home_set_ = env_->GetVariable("HOME", &saved_home_);
    saved_appdata_set_ = env_->GetVariable("APPDATA", &saved_appdata_);
    env_->SetVariable("HOME", home_);
    env_->SetVariable("APPDATA", std::filesystem::path(svc_.DataFolder()).parent_path().string());
  }
  void TearDown() override {
    // Whatever a test installed (the system store too, when run as root) goes.
    Cert({"uninstall"});
    if (saved_home_set_) env_->SetVariable("HOME", saved_home_);
    if (saved_appdata_set_) {
      env_->SetVariable("APPDATA", saved_appdata_);
    } else {
      env_->UnsetVariable("APPDATA");
    }
    ReaderServiceTest::TearDown();
  }

  ProgramRun Cert(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {env_->JoinPath(InstallDir(), "pelquin-cert")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunToEnd(argv);
  }
  // Whether the NSS database in `folder` holds the authority.
  bool Trusted(const std::string& folder) {
    return RunProgram({"/usr/bin/certutil", "-L", "-d", "sql:" + folder, "-n", "Pelquin local CA"}) == 0;
  }
  std::string Data(const char* name) { return env_->JoinPath(svc_.DataFolder(), name); }
  std::string Read(const std::string& path) {
    std::string text;
    env_->ReadFile(path, &text);
    return text;
  }

  std::string home_;
  std::string saved_home_, saved_appdata_;
  bool saved_home_set_ = false, saved_appdata_set_ = false;
};

TEST_F(PelquinCertTest, InstallTwiceStatusAndUninstall) {
  // A Firefox profile with a database of its own gets the authority too.
  const std::string firefox = env_->JoinPath(home_, ".mozilla/firefox/abc.default");
  ASSERT_TRUE(env_->CreateFolders(firefox).ok());
  ASSERT_EQ(RunProgram({"/usr/bin/certutil", "-N", "-d", "sql:" + firefox, "--empty-password"}), 0);

  ProgramRun first = Cert({"install"});
  ASSERT_EQ(first.exit_code, 0) << first.error;
  const std::string chromium = env_->JoinPath(home_, ".pki/nssdb");
  EXPECT_TRUE(Trusted(chromium));
  EXPECT_TRUE(Trusted(firefox));
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(Data("pelquin-ca.key")).permissions() & perms::all,
            perms::owner_read | perms::owner_write);
  EXPECT_EQ(std::filesystem::status(Data("server.key")).permissions() & perms::all,
            perms::owner_read | perms::owner_write);
  const std::string authority = Read(Data("pelquin-ca.crt"));
  const std::string server = Read(Data("server.crt"));
  ASSERT_FALSE(authority.empty());
  ASSERT_FALSE(server.empty());

  ProgramRun second = Cert({"install"});
  EXPECT_EQ(second.exit_code, 0) << second.error;
  EXPECT_EQ(second.output, "") << "a second install changed something";
  EXPECT_EQ(Read(Data("pelquin-ca.crt")), authority);
  EXPECT_EQ(Read(Data("server.crt")), server);

  ProgramRun status = Cert({"status"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_NE(status.output.find("authority: Pelquin local CA"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("server certificate: localhost, valid until "), std::string::npos);
  EXPECT_NE(status.output.find("trusted in " + chromium + "\n"), std::string::npos);
  EXPECT_NE(status.output.find("trusted in " + firefox + "\n"), std::string::npos);

  // Run as root, the system store trusts it too.
  const char* system_file = "/usr/local/share/ca-certificates/pelquin-local-ca.crt";
  const bool as_root = platform::RunningAsAdministrator() &&
                       env_->PathExists("/usr/sbin/update-ca-certificates", nullptr);
  if (as_root) {
    EXPECT_EQ(Read(system_file), authority);
    EXPECT_NE(status.output.find("trusted in the system store\n"), std::string::npos);
    const std::string body = authority.substr(authority.find('\n') + 1, 64);
    EXPECT_NE(Read("/etc/ssl/certs/ca-certificates.crt").find(body), std::string::npos);
  }

  ProgramRun removed = Cert({"uninstall"});
  EXPECT_EQ(removed.exit_code, 0) << removed.error;
  EXPECT_FALSE(Trusted(chromium));
  EXPECT_FALSE(Trusted(firefox));
  for (const char* file : {"pelquin-ca.key", "pelquin-ca.crt", "server.crt", "server.key"}) {
    EXPECT_FALSE(env_->PathExists(Data(file), nullptr)) << file;
  }
  EXPECT_EQ(Cert({"status"}).exit_code, 3);
  EXPECT_EQ(Cert({"sideways"}).exit_code, 2);
  if (as_root) {
    EXPECT_FALSE(env_->PathExists(system_file, nullptr));
    const std::string body = authority.substr(authority.find('\n') + 1, 64);
    EXPECT_EQ(Read("/etc/ssl/certs/ca-certificates.crt").find(body), std::string::npos);
  }
}

TEST_F(PelquinCertTest, AServerCertificateItDidNotMakeIsKeptWithoutForce) {
  ASSERT_TRUE(MakeTestCertificate(svc_.DataFolder()));
  const std::string theirs = Read(Data("server.crt"));
  ProgramRun refused = Cert({"install"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.error.find("--force"), std::string::npos) << refused.error;
  EXPECT_EQ(Read(Data("server.crt")), theirs);

  ProgramRun forced = Cert({"install", "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.error;
  EXPECT_NE(Read(Data("server.crt")), theirs);
  ProgramRun status = Cert({"status"});
  EXPECT_EQ(status.output.find("not issued by this authority"), std::string::npos) << status.output;
}

TEST_F(PelquinCertTest, ALinkPlantedInTheDataFolderIsRefusedNotFollowed) {
  // A file of someone else's (root's, when the tool runs as root) and a link
  // to it where the authority's key is to go.
  const std::string victim = env_->JoinPath(files_.path(), "precious");
  ASSERT_TRUE(env_->WriteFile(victim, "precious\n", platform::FileAccess::kEveryone).ok());
  std::filesystem::create_symlink(victim, Data("pelquin-ca.key"));
  ProgramRun install = Cert({"install"});
  EXPECT_NE(install.exit_code, 0);
  EXPECT_NE(install.error.find("symbolic link"), std::string::npos) << install.error;
  EXPECT_EQ(Read(victim), "precious\n");
  EXPECT_TRUE(std::filesystem::is_symlink(Data("pelquin-ca.key")));
  std::filesystem::remove(Data("pelquin-ca.key"));

  // The same for the server's key, once the authority is there.
  std::filesystem::create_symlink(victim, Data("server.key"));
  install = Cert({"install"});
  EXPECT_NE(install.exit_code, 0);
  EXPECT_NE(install.error.find("symbolic link"), std::string::npos) << install.error;
  EXPECT_EQ(Read(victim), "precious\n");
  std::filesystem::remove(Data("server.key"));
}

TEST_F(PelquinCertTest, TheServiceIsTrustedForLocalhostOnly) {
  ASSERT_EQ(Cert({"install"}).exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_TRUE(svc_.WaitForLog(" ⇛ https server started on localhost:" +
                              std::to_string(svc_.https_port())))
      << svc_.StderrText();
  const std::string port = std::to_string(svc_.https_port());
  // Verified against the authority alone, as a browser that trusts it would.
  ProgramRun trusted = RunToEnd({"/usr/bin/curl", "-s", "--cacert", Data("pelquin-ca.crt"),
                                 "https://localhost:" + port + "/api/Version"});
  EXPECT_EQ(trusted.exit_code, 0) << trusted.error;
  EXPECT_NE(trusted.output.find("v3.3.4"), std::string::npos) << trusted.output;
  ProgramRun by_address = RunToEnd({"/usr/bin/curl", "-s", "--cacert", Data("pelquin-ca.crt"),
                                    "https://127.0.0.1:" + port + "/api/Version"});
  EXPECT_EQ(by_address.exit_code, 0) << by_address.error;
  // The same service under another name is refused.
  ProgramRun other = RunToEnd({"/usr/bin/curl", "-s", "--cacert", Data("pelquin-ca.crt"),
                               "--resolve", "intranet.example:" + port + ":127.0.0.1",
                               "https://intranet.example:" + port + "/api/Version"});
  EXPECT_NE(other.exit_code, 0);
}

TEST_F(PelquinCertTest, ChromiumTrustsTheServiceUntilUninstall) {
  ASSERT_EQ(Cert({"install"}).exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_TRUE(svc_.WaitForLog(" ⇛ https server started on localhost:" +
                              std::to_string(svc_.https_port())))
      << svc_.StderrText();
  const std::string url = "https://localhost:" + std::to_string(svc_.https_port()) + "/api/Version";
  int visits = 0;
  // Headless Chromium with this user's NSS database (HOME), a fresh profile
  // each time; the page as Chromium shows it.
  auto visit = [&] {
    const std::string profile = env_->JoinPath(files_.path(), "chromium-" + std::to_string(++visits));
    return RunToEnd({"/usr/bin/chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
                     "--no-first-run", "--user-data-dir=" + profile, "--dump-dom", url});
  };
  ProgramRun trusted = visit();
  EXPECT_EQ(trusted.exit_code, 0) << trusted.error;
  EXPECT_NE(trusted.output.find("v3.3.4"), std::string::npos) << trusted.output << trusted.error;

  ASSERT_EQ(Cert({"uninstall"}).exit_code, 0);
  // The service still serves the certificate it read at start; without the
  // authority Chromium no longer accepts it.
  ProgramRun refused = visit();
  EXPECT_EQ(refused.output.find("v3.3.4"), std::string::npos) << refused.output;
}

}  // namespace
}  // namespace pelquin::testing
