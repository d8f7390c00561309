// The real Pelquin binary's log: every line goes to the log file in the data
// folder and to the standard error the process started with; a standard
// error that misbehaves (a pipe that nobody reads, or closed) freezes
// nothing and costs the file nothing, the log file keeps its bound, and the
// crash log holds start-up lines and crash reports only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "push/node_peer.h"
#include "support/http_client.h"
#include "support/service_process.h"

namespace pelquin::testing {
namespace {

using namespace std::chrono_literals;

platform::Env* env() { return platform::Env::Default(); }


bool PushHandshakeWorks(uint16_t port) {
  auto open = Get(port, "/socket.io/?EIO=3&transport=polling");
  return open.status == 200 && open.body.find("\"sid\":\"") != std::string::npos;
}

TEST(Logging, AStandardErrorNobodyReadsFreezesNothing) {
  ServiceProcess service;
  service.WriteConfig();
  std::string fifo;
  ASSERT_TRUE(env()->MakeTempFolder("pelquin-fifo-", &fifo).ok());
  fifo += "/stderr";
  ASSERT_EQ(RunProgram({"/usr/bin/mkfifo", fifo}), 0);
  service.SetStderrFile(fifo);
  // The read end is opened, so the service's open succeeds, and never read.
  std::ifstream unread;
  std::thread opener([&] { unread.open(fifo); });
  ASSERT_TRUE(service.Start());
  opener.join();
  ASSERT_TRUE(unread.is_open());

  // Far more log text than a pipe holds: every error packet logs a line
  // (each its own text: a client's repeats are told once).
  NodePeer peer("peer.js", {"http://127.0.0.1:" + std::to_string(service.socketio_port()),
                            "websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  peer.Send({{"errors", 20000}});
  peer.Send({{"ack", "isReading"}, {"id", 1}});
  auto ack = peer.WaitFor("ack");
  ASSERT_TRUE(ack) << "the push channel froze";
  EXPECT_EQ((*ack)["args"], nlohmann::json::array({false}));

  EXPECT_EQ(Get(service.http_port(), "/api/Version").status, 200);
  EXPECT_TRUE(PushHandshakeWorks(service.socketio_port()));

  // Once read again, standard error hears how many lines it missed; the
  // file missed none of them.
  std::string heard;
  std::thread reader([&] {
    char buffer[65536];
    while (unread.read(buffer, sizeof buffer) || unread.gcount() > 0) {
      heard.append(buffer, static_cast<size_t>(unread.gcount()));
    }
  });
  peer.Send({{"emit", "stopRead"}});
  auto stop_started = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Stop(), 0);
  // Ending waits for the log a bounded time only (the harness would wait 20 s).
  EXPECT_LT(std::chrono::steady_clock::now() - stop_started, 10s);
  reader.join();
  EXPECT_NE(heard.find("标准错误输出无人读取，其中丢弃了"), std::string::npos)
      << heard.substr(heard.size() - std::min<size_t>(heard.size(), 500));
  const std::string log = service.LogFileText();
  EXPECT_EQ(log.find("标准错误输出无人读取"), std::string::npos);
  EXPECT_NE(log.find("服务退出"), std::string::npos);
}

// The sizes of the log files in the data folder.
std::vector<int64_t> LogFileSizes(const ServiceProcess& service) {
  std::vector<int64_t> sizes;
  const std::string folder = env()->JoinPath(service.DataFolder(), "logs");
  for (const std::string& name : env()->ListFolder(folder)) {
    std::string text;
    env()->ReadFile(env()->JoinPath(folder, name), &text);
    sizes.push_back(static_cast<int64_t>(text.size()));
  }
  return sizes;
}

TEST(Logging, WithStandardErrorClosedTheCrashLogHoldsOnlyStartUpLines) {
  // As on Windows, where the program has no standard error of its own: the
  // crash log takes its place. A small log file, flooded.
  ServiceProcess service;
  service.WriteConfig("enableUI: false\r\n\r\n[Log]\r\nmaxFileKB: 16\r\n");
  service.StartWithoutStderr();
  const size_t before = service.PanicLogText().size();
  ASSERT_TRUE(service.Start());
  const std::string serving =
      "Socket IO Serving at localhost:" + std::to_string(service.socketio_port());
  ASSERT_TRUE(service.WaitForLog(serving)) << service.LogFileText();
  // The descriptor of standard error was not handed to a socket or an event
  // descriptor: the servers answer and the push channel works.
  EXPECT_EQ(Get(service.http_port(), "/api/Version").status, 200);
  NodePeer peer("peer.js", {"http://127.0.0.1:" + std::to_string(service.socketio_port()),
                            "polling,websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  // Far more than the log may hold: every error packet of its own text logs a line.
  peer.Send({{"errors", 20000}});
  peer.Send({{"ack", "isReading"}, {"id", 1}});  // answered once the errors are handled
  ASSERT_TRUE(peer.WaitFor("ack"));
  EXPECT_EQ(service.Stop(), 0);

  // Four files at most, none past its size; the newest lines are there.
  std::vector<int64_t> sizes = LogFileSizes(service);
  EXPECT_LE(sizes.size(), 4u);
  EXPECT_GE(sizes.size(), 2u) << "the flood was rotated";
  for (int64_t size : sizes) EXPECT_LE(size, 16 * 1024);
  const std::string log = service.LogFileText();
  EXPECT_NE(log.find("error: flood 19999"), std::string::npos);
  EXPECT_NE(log.find("服务退出"), std::string::npos) << log.substr(log.size() - std::min<size_t>(log.size(), 300));

  // The crash log got the start-up lines at most, none of the rest.
  const std::string appended = service.PanicLogText().substr(before);
  // The single-instance check lists the running processes at start, as
  // many lines as the machine runs programs; the rest is a few lines.
  std::string other_lines;
  for (size_t at = 0; at < appended.size();) {
    size_t end = appended.find('\n', at);
    end = end == std::string::npos ? appended.size() : end + 1;
    const std::string line = appended.substr(at, end - at);
    if (line.find(" ProcessName : ") == std::string::npos &&
        line.find(" ProcessID : ") == std::string::npos) {
      other_lines += line;
    }
    at = end;
  }
  EXPECT_LT(other_lines.size(), 2048u) << appended;
  for (const std::string& later : {std::string("error: flood"), serving, std::string("服务退出")}) {
    EXPECT_EQ(appended.find(later), std::string::npos) << later << " in\n" << appended;
  }
}

TEST(Logging, StandardErrorGetsEveryLineBesideTheFile) {
  // A script or a supervisor that keeps standard error in a file.
  ServiceProcess service;
  service.WriteConfig();
  const std::string stderr_file = env()->JoinPath(service.DataFolder(), "stderr.txt");
  ASSERT_TRUE(env()->WriteFile(stderr_file, "", platform::FileAccess::kEveryone).ok());
  service.SetStderrFile(stderr_file);
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(service.WaitForLog(" ⇛ http server started"));
  EXPECT_EQ(Get(service.http_port(), "/api/Version").status, 200);
  EXPECT_EQ(service.Stop(), 0);
  std::string text;
  env()->ReadFile(stderr_file, &text);
  const std::string log = service.LogFileText();
  for (const char* line : {"Ledano读卡WEBAPI服务启动", " ⇛ http server started", "服务退出"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in the file";
  }
}

}  // namespace
}  // namespace pelquin::testing
