// The real Pelquin binary: settings file, servers, single instance, crash
// log, exit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/server.h"
#include "platform/env.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/xvfb_display.h"

namespace pelquin::testing {
namespace {

// Compared with whole response bodies as text, so the order of the keys and the missing spaces
// count as well as the values.
const char kVersionJson[] = R"({"code":"0","retcode":"0","retmsg":"v3.3.4","errmsg":""})";

platform::Env* env() { return platform::Env::Default(); }

// The status of the read is dropped: callers judge by the text alone, so a check that something is
// absent from it needs a second check that the text was read at all.
std::string ReadText(const std::string& path) {
  std::string text;
  env()->ReadFile(path, &text);
  return text;
}

TEST(Service, WithoutConfigWritesTheDefaultFileAndServesOnTheDefaultPorts) {
  ServiceProcess service;  // no config.ini: the defaults
  // The default port is fixed, so another program listening there would satisfy the wait below in
  // the service's place. The test stops here instead.
  ASSERT_FALSE(PortAcceptsConnections(8989)) << "something else listens on 8989";
  ASSERT_TRUE(service.Launch());
  bool up = false;
  // 500 rounds with a 20 ms pause give the service about ten seconds to open the port; the loop
  // ends at the first connection accepted.
  for (int i = 0; i < 500 && !up; ++i) {
    up = PortAcceptsConnections(8989);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(up) << service.StderrText();
  HttpResult version = Get(8989, "/api/Version");
  EXPECT_EQ(version.body, kVersionJson);

  // The written file names its own location in a header line, so the expected text has to be put
  // together from this run's data folder.
  const std::string folder = service.DataFolder();
  const std::string expected =
      "# 服务配置文件\r\n"
      "# 本配置文件位置：\r\n"
      "# " + folder + "/config.ini\r\n"
      "# 服务端口配置Ports：\r\n"
      "# webapiPort：用于配置http接口，默认为8989,调用示例为\r\n"
      "# \thttp://localhost:8989/api/ReadMsg\r\n"
      "# webapi读卡参数请参考开发文档\r\n"
      "# socketioPort：用于配置Socket.io接口，默认为5000\r\n"
      "# Https：设置https端口\r\n"
      "# LocalhostOnly：配置服务是否只在本机访问，默认只能本机访问，如果需要在其他的计算机上访问服务，需要设置为false\r\n"
      "# enableQuit：配置是否可以关闭服务，可以使用stop.bat来退出程序\r\n"
      "# \r\n"
      "# ！！配置文件更改后请退出程序，重启Pelquin.exe生效！！\r\n"
      "# \r\n"
      "\r\n"
      "[Ports]\r\n"
      "webapiPort: 8989\r\n"
      "socketioPort: 5000\r\n"
      "\r\n"
      "[Https]\r\n"
      "webapiPort: 9199\r\n"
      "\r\n"
      "[Access]\r\n"
      "LocalhostOnly: true\r\n"
      "enableQuit: true\r\n"
      "enableUI: true\r\n"
      "\r\n";
  // The whole file is compared, so the CRLF line ends, the blank lines and the order of the
  // sections are all fixed by this test.
  EXPECT_EQ(ReadText(env()->JoinPath(folder, "config.ini")), expected);

  // Read once, without waiting: both start-up lines are expected to be out by the time the version
  // request above was answered.
  const std::string log = service.StderrText();
  EXPECT_NE(log.find("Ledano读卡WEBAPI服务启动，版本v3.3.4"), std::string::npos) << log;
  EXPECT_NE(log.find(" ⇛ http server started on localhost:8989"), std::string::npos) << log;
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_FALSE(PortAcceptsConnections(8989));
}

TEST(Service, LogLinesCarryDateAndTime) {
  ServiceProcess service;
  service.WriteConfig();
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForLog("Ledano读卡WEBAPI服务启动"));
  const std::string log = service.StderrText();
  size_t at = log.find("Ledano读卡WEBAPI服务启动");
  // The stamp is what stands between the start of the line and the message. With no newline before
  // the message, it is on the first line of the log and the stamp starts at 0.
  size_t line_start = log.rfind('\n', at);
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  const std::string stamp = log.substr(line_start, at - line_start);
  // "YYYY/MM/DD hh:mm:ss "
  ASSERT_EQ(stamp.size(), 20u) << stamp;
  // In a stamp such as "2001/02/03 04:05:06 " the slashes are at 4 and 7, the space at 10 and the
  // colons at 13 and 16. The size is asserted first because these indexes need it.
  for (size_t i : {4u, 7u}) EXPECT_EQ(stamp[i], '/');
  for (size_t i : {13u, 16u}) EXPECT_EQ(stamp[i], ':');
  EXPECT_EQ(stamp[10], ' ');
  EXPECT_EQ(service.Stop(), 0);
}

TEST(Service, HttpsServesWithTheCertificateFromTheDataFolder) {
  ServiceProcess service;
  service.WriteConfig();
  // The certificate has to be in the data folder before the service starts, since the log line
  // awaited below announces the HTTPS server of that start.
  ASSERT_TRUE(MakeTestCertificate(service.DataFolder()));
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForLog(" ⇛ https server started on localhost:" +
                                 std::to_string(service.https_port())))
      << service.StderrText();

  // HTTP/1.1 when the client asks for it by ALPN or names no protocol (h2
  // is tested on its own).
  HttpOptions tls;
  tls.tls = true;
  tls.alpn = {"http/1.1"};
  HttpResult r = Request(service.https_port(), "GET", "/api/Version?ie=1", {}, tls);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.alpn, "http/1.1");
  EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.body, kVersionJson);

  // An empty list offers no protocol at all. The handshake must then still succeed with none
  // chosen, and the answer must be the same as before.
  tls.alpn = {};
  HttpResult no_alpn = Request(service.https_port(), "GET", "/api/Version", {}, tls);
  ASSERT_TRUE(no_alpn.ok) << no_alpn.error;
  EXPECT_EQ(no_alpn.alpn, "");
  EXPECT_EQ(no_alpn.body, kVersionJson);

  // The HTTPS router has the same table.
  EXPECT_EQ(Request(service.https_port(), "GET", "/api/readmsg", {}, tls).status, 404);
  EXPECT_EQ(service.Stop(), 0);
}

TEST(Service, MissingCertificateLogsOneLineAndHttpKeepsServing) {
  ServiceProcess service;
  service.WriteConfig();
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForLog("server.crt")) << service.StderrText();
  const std::string log = service.StderrText();
  size_t first = log.find("server.crt");
  // The search resumes one character past the first hit, so it can only find a second mention. One
  // failed start may name the file once in the log read so far.
  EXPECT_EQ(log.find("server.crt", first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("No such file or directory"), std::string::npos) << log;
  EXPECT_FALSE(PortAcceptsConnections(service.https_port()));
  EXPECT_EQ(Get(service.http_port(), "/api/Version").body, kVersionJson);
  EXPECT_EQ(service.Stop(), 0);
}

TEST(Service, ListenAddressWithoutPortLogsAndThatServerStaysOff) {
  ServiceProcess service;
  // This test writes config.ini itself instead of calling WriteConfig, so the folder is created
  // here, before the certificate and the settings go into it.
  env()->CreateFolders(service.DataFolder());
  ASSERT_TRUE(MakeTestCertificate(service.DataFolder()));
  // No HTTP port at all: only HTTPS comes up.
  const std::string config = "[Ports]\r\nsocketioPort: " + std::to_string(service.socketio_port()) +
                             "\r\n[Https]\r\nwebapiPort: " + std::to_string(service.https_port()) +
                             "\r\n[Access]\r\nLocalhostOnly: true\r\nenableUI: false\r\n";
  ASSERT_TRUE(env()
                  ->WriteFile(env()->JoinPath(service.DataFolder(), "config.ini"), config,
                              platform::FileAccess::kEveryone)
                  .ok());
  ASSERT_TRUE(service.Launch());
  ASSERT_TRUE(service.WaitForLog(" ⇛ https server started on")) << service.StderrText();
  // The [Ports] section above has no webapiPort, which leaves the address as "localhost:" with
  // nothing after the colon. The message is looked up without a wait, so it must be logged before
  // the HTTPS line is seen.
  EXPECT_NE(service.StderrText().find("missing port in listen address \"localhost:\""),
            std::string::npos)
      << service.StderrText();
  HttpOptions tls;
  tls.tls = true;
  EXPECT_EQ(Request(service.https_port(), "GET", "/api/Version", {}, tls).body, kVersionJson);
  EXPECT_EQ(service.Stop(), 0);
}

// Without a display the message goes to standard error only (the message
// box on a desktop is the desktop tests' matter).
TEST(Service, SecondInstanceSaysSoAndExitsWithOneWhileTheFirstServes) {
  // The display variables are taken out of the test's own environment, for the services started
  // from it. The old DISPLAY is kept so that it can be put back at the end.
  std::string display;
  const bool had_display = env()->GetVariable("DISPLAY", &display);
  env()->UnsetVariable("DISPLAY");
  env()->UnsetVariable("WAYLAND_DISPLAY");
  ServiceProcess first;
  first.WriteConfig();
  ASSERT_TRUE(first.Start());

  ServiceProcess second;
  second.WriteConfig();
  ASSERT_TRUE(second.Launch());
  // The first instance is still running, so the second has to end by itself: exit code 1 within 30
  // seconds, without being asked to stop.
  EXPECT_EQ(second.WaitForExit(30000), 1);
  EXPECT_NE(second.StderrText().find("服务程序已经运行"), std::string::npos)
      << second.StderrText();
  // The two services have ports of their own. A refused connection here therefore shows that the
  // second never served, while the first goes on answering below.
  EXPECT_FALSE(PortAcceptsConnections(second.http_port()));

  EXPECT_EQ(Get(first.http_port(), "/api/Version").body, kVersionJson);
  EXPECT_EQ(first.Stop(), 0);
  if (had_display) env()->SetVariable("DISPLAY", display);
}

// A service that shows no window maps nothing of the desktop toolkit: not
// with the UI on and no display to show it on, not with the UI off on a
// display. (The desktop tests see it mapped once a window shows.)
TEST(Service, AServiceWithoutWindowsMapsNoDesktopToolkit) {
  struct Case {
    const char* name;
    bool display;
    const char* access;
    const char* wait_for;  // a log line that comes after the desktop was decided on
  };
  const Case cases[] = {
      {"UI on, no display", false, "enableUI: true\r\n", "没有可用的桌面显示"},
      {"UI off on a display", true, "enableUI: false\r\n", "HTTP"},
  };
  // Each pass of the loop changes the environment of the whole test process, so both values are
  // saved once before it and restored after it.
  std::string display, wayland;
  const bool had_display = env()->GetVariable("DISPLAY", &display);
  const bool had_wayland = env()->GetVariable("WAYLAND_DISPLAY", &wayland);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env()->UnsetVariable("DISPLAY");
    env()->UnsetVariable("WAYLAND_DISPLAY");
    // Declared before the service, so it is destroyed after it: the display stays up for as long
    // as the service of this pass exists.
    std::unique_ptr<XvfbDisplay> xvfb;
    if (c.display) {
      xvfb = std::make_unique<XvfbDisplay>();
      ASSERT_TRUE(xvfb->ok()) << xvfb->error();
    }
    ServiceProcess service;
    service.WriteConfig(c.access);
    ASSERT_TRUE(service.Start()) << service.StderrText();
    ASSERT_TRUE(service.WaitForLog(c.wait_for)) << service.StderrText();
    EXPECT_EQ(Get(service.http_port(), "/api/Version").body, kVersionJson);
    // The kernel lists each file mapped into the process here. It has to be read while the service
    // runs, as the entry is of no use once the process has ended.
    const std::string maps = ReadText("/proc/" + std::to_string(service.pid()) + "/maps");
    // Guards the checks below, which look for absence: an empty or unreadable listing would pass
    // them all. The service's own binary must be in it.
    ASSERT_NE(maps.find("/Pelquin"), std::string::npos) << maps;
    for (const char* library : {"libPelquinDesktop", "libgtk-3", "libgdk-3", "libnotify"}) {
      EXPECT_EQ(maps.find(library), std::string::npos) << library << " mapped:\n" << maps;
    }
    EXPECT_EQ(service.Stop(), 0);
  }
  if (had_display) env()->SetVariable("DISPLAY", display);
  if (had_wayland) env()->SetVariable("WAYLAND_DISPLAY", wayland);
}

// The soft limit of open descriptors "Max open files" in /proc/PID/limits.
size_t SoftDescriptorLimit(int64_t pid) {
  const std::string limits = ReadText("/proc/" + std::to_string(pid) + "/limits");
  // The row reads like "Max open files  1024  4096  files", soft limit first. The conversion skips
  // the blanks after the label and stops behind the first number, giving 1024. A missing row gives
  // 0.
  size_t at = limits.find("Max open files");
  if (at == std::string::npos) return 0;
  return std::stoul(limits.substr(at + std::string("Max open files").size()));
}

// A connection to the loopback port that asks for the version; true when
// the answer came (a connection beyond the limits is closed unanswered).
bool AnsweredOnNewConnection(uint16_t port, std::vector<int>* held) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // Stored before connecting, so the caller also gets to close a socket whose connection failed.
  // On success it stays open, because the test counts connections held at the same time.
  held->push_back(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  // Without a "Connection: close" header an HTTP/1.1 connection stays open after the answer, which
  // is what lets the caller pile them up.
  const std::string ask = "GET /api/Version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The service may already have closed a connection beyond its limits. MSG_NOSIGNAL turns the
  // write into an error return, where SIGPIPE would end the whole test program.
  if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size())) return false;
  // A receive that gets nothing for ten seconds fails, so a silent service gives false instead of
  // hanging the test.
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // Twelve bytes are exactly "HTTP/1.1 200". TCP may deliver them in pieces, so the loop collects
  // until the buffer is full; the rest of the answer is left unread.
  char reply[12];
  size_t got = 0;
  while (got < sizeof reply) {
    ssize_t n = recv(fd, reply + got, sizeof reply - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return std::string(reply, sizeof reply) == "HTTP/1.1 200";
}

// Started where the system's default allows 1024 descriptors, the service
// raises its own limit and holds more connections from one address than
// 1024 descriptors would have let it bound itself to (320).
TEST(Service, RaisesItsDescriptorLimitAndHoldsMoreConnections) {
  rlimit own;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  const size_t wanted = net::kDescriptorsForMostConnections;
  // A process without privileges cannot raise its soft limit above the hard one, so on such a
  // machine the service could not reach the wanted number and the test is skipped.
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < wanted) {
    GTEST_SKIP() << "this machine's hard limit (" << own.rlim_max << ") is below " << wanted;
  }
  // Only the soft limit is lowered. The hard one stays as it was, which leaves the service room to
  // raise its own and lets this test go back to its old limit.
  rlimit system_default = {1024, own.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &system_default), 0);
  ServiceProcess service;
  service.WriteConfig();
  // The result is kept and asserted only after the limit is restored; asserting it here would
  // leave the test program at 1024 when the start fails.
  const bool started = service.Start();  // the service inherits the 1024
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
  ASSERT_TRUE(started) << service.StderrText();

  EXPECT_EQ(SoftDescriptorLimit(service.pid()), wanted);
  std::vector<int> held;
  // 400 is above the 320 that 1024 descriptors would allow. No socket is closed inside the loop,
  // so the last request is answered with 399 others still open.
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(AnsweredOnNewConnection(service.http_port(), &held)) << "connection " << i;
  }
  for (int fd : held) close(fd);
  EXPECT_EQ(service.Stop(), 0);
}

TEST(Service, CrashLogIsAppendedToNeverTruncated) {
  const std::string logs = env()->JoinPath(InstallDir(), "logs");
  env()->CreateFolders(logs);
  const std::string panic = env()->JoinPath(logs, "panic.log");
  // The log is in the install folder, not in a data folder of this service, so it may hold earlier
  // reports. They are kept and written back with one known line added.
  std::string before = ReadText(panic);
  before += "an earlier run's report\n";
  ASSERT_TRUE(env()->WriteFile(panic, before, platform::FileAccess::kEveryone).ok());

  ServiceProcess service;
  service.WriteConfig();
  ASSERT_TRUE(service.Start());
  EXPECT_EQ(service.Stop(), 0);
  // Only the beginning is compared: the run may add text at the end, but truncating the file or
  // writing over its start would change this part.
  EXPECT_EQ(ReadText(panic).substr(0, before.size()), before);
}

TEST(Service, AFatalSignalLeavesAReportWithAStackTraceInTheCrashLog) {
  for (const char* name : {"SEGV", "ABRT"}) {
    ServiceProcess service;
    service.WriteConfig();
    // Remembers where the log ends before this start. The ABRT pass follows the SEGV pass, whose
    // report is already in the file, and must not take that one for its own.
    const size_t before = service.PanicLogText().size();
    ASSERT_TRUE(service.Start());
    std::unique_ptr<platform::ChildProcess> kill;
    ASSERT_TRUE(env()->StartProcess({"/bin/kill", std::string("-") + name,
                                     std::to_string(service.pid())},
                                    platform::ProcessOptions{}, &kill)
                    .ok());
    int ignored;
    kill->Wait(&ignored);
    const int code = service.WaitForExit(10000);
    // The usual code for an end by signal, 128 plus its number: 139 for SEGV (11) and 134 for ABRT
    // (6).
    EXPECT_EQ(code, 128 + (std::string(name) == "SEGV" ? 11 : 6)) << name;
    const std::string report = service.PanicLogText().substr(before);
    EXPECT_NE(report.find(std::string("panic: SIG") + name), std::string::npos) << report;
    // The position of the heading is kept so that the frame is searched for behind it; the
    // service's name earlier in the report does not count as a stack trace.
    size_t stack = report.find("stack:\n");
    ASSERT_NE(stack, std::string::npos) << report;
    EXPECT_NE(report.find("Pelquin(", stack), std::string::npos) << report;  // frames of the service
  }
}

TEST(Service, FrontEndPageAndTraversal) {
  ServiceProcess service;
  service.WriteConfig();
  ASSERT_TRUE(service.Start());
  HttpResult page = Get(service.http_port(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("/api/ReadMsg"), std::string::npos);
  EXPECT_EQ(Get(service.http_port(), "/static/demo.js").status, 200);
  HttpResult module = Get(service.http_port(), "/static/pelquin.js");
  EXPECT_EQ(module.status, 200);
  EXPECT_NE(module.Header("Content-Type").find("javascript"), std::string::npos)
      << module.Header("Content-Type");
  // The install folder holds the executable two levels above static/.
  for (const char* target : {"/static/../../../Pelquin", "/static/%2e%2e/%2e%2e/%2e%2e/Pelquin",
                             "/static/../index.html"}) {
    // The second target spells ".." as %2e%2e, so the refusal has to hold for the decoded path
    // too. The third climbs just one level, to a page name, and is refused all the same.
    EXPECT_EQ(Get(service.http_port(), target).status, 404) << target;
  }
  EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace pelquin::testing
