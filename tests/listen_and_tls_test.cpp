// How the real service listens and starts TLS when something is wrong: a
// port another program holds, a port number out of range, a key with a pass
// phrase, a key that does not belong to the certificate, and old cipher
// suites.
#include <gtest/gtest.h>

#include <string>

#include "support/http_client.h"
#include "support/service_process.h"

namespace pelquin::testing {
namespace {

// Gives the real service a setup with one thing wrong, then reads its standard error to see how
// the problem is reported and what still runs. Configuration, certificate and key files, and the
// program holding a port, must all be in place before the process starts. Tests whose HTTP port
// cannot come up use Launch and wait for log lines themselves; the others use Start. Checks that
// something did not happen come after a wait for the line reporting the problem, since an earlier
// look could pass merely because the service was not that far yet.
const char kVersionJson[] = R"({"code":"0","retcode":"0","retmsg":"v3.3.4","errmsg":""})";

platform::Env* env() { return platform::Env::Default(); }

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa". The tests compare with 1 to show that a problem is reported once and not
// repeated.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}


// config.ini with the test's own HTTP port text.
void WriteConfigWithHttpPort(ServiceProcess& service, const std::string& http_port) {
  env()->CreateFolders(service.DataFolder());
  // The HTTP port is text so that values which are not numbers can be written as well. The other
  // ports stay the service's own, which leaves a single fault in the file.
  const std::string config =
      "[Ports]\r\nwebapiPort: " + http_port + "\r\nsocketioPort: " +
      std::to_string(service.socketio_port()) + "\r\n[Https]\r\nwebapiPort: " +
      std::to_string(service.https_port()) +
      "\r\n[Access]\r\nLocalhostOnly: true\r\nenableUI: false\r\n";
  ASSERT_TRUE(env()
                  ->WriteFile(env()->JoinPath(service.DataFolder(), "config.ini"), config,
                              platform::FileAccess::kEveryone)
                  .ok());
}

TEST(Listening, APortAnotherProgramHoldsIsAFailureNotAnotherAddress) {
  ServiceProcess service;
  service.WriteConfig();
  PortHolder other(service.http_port());
  ASSERT_TRUE(other.listening());
  ASSERT_TRUE(service.Launch());
  // The push server's line shows that a taken HTTP port does not stop the other server from
  // starting.
  ASSERT_TRUE(service.WaitForLog("Socket IO Serving")) << service.StderrText();
  const std::string port = std::to_string(service.http_port());
  // Waits for the start of the line only; the count below then checks the reason, so a different
  // reason fails with the log printed and not as a timeout.
  ASSERT_TRUE(service.WaitForLog("listen tcp localhost:" + port)) << service.StderrText();
  const std::string log = service.StderrText();
  EXPECT_EQ(Count(log, "listen tcp localhost:" + port + ": Address already in use"), 1u) << log;
  EXPECT_EQ(log.find("http server started on localhost:" + port), std::string::npos) << log;
  EXPECT_EQ(service.Stop(), 0);
}

TEST(Listening, PortsBeyond65535AreRefused) {
  // 65536 is the first value past the limit. Cut to 16 bits it would become 0, and 99999 would
  // become 34463, a usable port. "8x" would pass as 8 if parsing stopped at the first non-digit.
  for (const char* port : {"99999", "65536", "8x"}) {
    ServiceProcess service;
    WriteConfigWithHttpPort(service, port);
    ASSERT_TRUE(service.Launch());
    ASSERT_TRUE(service.WaitForLog("listen tcp localhost:" + std::string(port)))
        << service.StderrText();
    const std::string log = service.StderrText();
    EXPECT_EQ(Count(log, "listen tcp localhost:" + std::string(port) + ": invalid port"), 1u)
        << log;
    // Searched without a port number, so a start on any other port is caught too.
    EXPECT_EQ(log.find("http server started"), std::string::npos) << log;
    EXPECT_EQ(service.Stop(), 0);
  }
}

TEST(Tls, AKeyWithAPassPhraseIsOneLineAndTheRestServes) {
  ServiceProcess service;
  service.WriteConfig();
  const std::string folder = service.DataFolder();
  env()->CreateFolders(folder);
  const std::string key = env()->JoinPath(folder, "server.key");
  // Without an option to leave the key unencrypted, openssl protects the new key with the pass
  // phrase given by -passout.
  ASSERT_EQ(RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-passout",
                 "pass:secret", "-keyout", key, "-out", env()->JoinPath(folder, "server.crt"),
                 "-days", "2", "-subj", "/CN=localhost"}),
            0);
  ASSERT_TRUE(service.Start()) << service.StderrText();
  ASSERT_TRUE(service.WaitForLog("private key " + key)) << service.StderrText();
  EXPECT_EQ(Count(service.StderrText(), "private key " + key), 1u) << service.StderrText();
  // Only HTTPS is lost: its port stays closed while plain HTTP, checked next, answers as usual.
  EXPECT_FALSE(PortAcceptsConnections(service.https_port()));
  EXPECT_EQ(Get(service.http_port(), "/api/Version").body, kVersionJson);
  EXPECT_EQ(service.Stop(), 0);
}

TEST(Tls, AKeyThatDoesNotMatchTheCertificateIsReported) {
  ServiceProcess service;
  service.WriteConfig();
  const std::string folder = service.DataFolder();
  ASSERT_TRUE(MakeTestCertificate(folder));  // an RSA certificate...
  const std::string key = env()->JoinPath(folder, "server.key");
  // Overwrites the key that belongs to the certificate, so it has to run second. Both files are
  // well formed and only the pairing is wrong.
  ASSERT_EQ(RunProgram({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                 "ec_paramgen_curve:P-256", "-out", key}),
            0);  // ...beside an EC key
  ASSERT_TRUE(service.Start()) << service.StderrText();
  ASSERT_TRUE(service.WaitForLog("does not match certificate")) << service.StderrText();
  EXPECT_EQ(service.StderrText().find("https server started"), std::string::npos);
  EXPECT_EQ(service.Stop(), 0);
}

TEST(Tls, OnlyForwardSecretAeadSuitesUnderTls12) {
  ServiceProcess service;
  service.WriteConfig();
  ASSERT_TRUE(MakeTestCertificate(service.DataFolder()));
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForLog("https server started")) << service.StderrText();
  HttpOptions tls;
  tls.tls = true;
  // Each suite lacks something: the first has neither forward secrecy nor an AEAD cipher, the
  // second is AEAD but uses plain RSA key exchange, and the third is forward secret but uses CBC
  // with a separate SHA-1 MAC.
  for (const char* old : {"AES128-SHA", "AES256-GCM-SHA384", "ECDHE-RSA-AES128-SHA"}) {
    tls.tls12_ciphers = old;
    HttpResult refused = Request(service.https_port(), "GET", "/api/Version", {}, tls);
    EXPECT_FALSE(refused.ok) << old;
  }
  // The same client succeeds with a suite that has both properties, so the refusals above come
  // from the suites and not from TLS 1.2 or the test setup.
  tls.tls12_ciphers = "ECDHE-RSA-AES128-GCM-SHA256";
  HttpResult modern = Request(service.https_port(), "GET", "/api/Version", {}, tls);
  ASSERT_TRUE(modern.ok) << modern.error;
  EXPECT_EQ(modern.body, kVersionJson);
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace pelquin::testing
