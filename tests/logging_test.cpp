// The real Pelquin binary when its standard error misbehaves: a pipe that
// nobody reads must not freeze a server or keep the service from ending,
// and a closed standard error must not hand its descriptor to a socket.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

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

  // Far more log text than a pipe holds: every stopRead logs a line.
  NodePeer peer("peer.js", {"http://127.0.0.1:" + std::to_string(service.socketio_port()),
                            "websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  peer.Send({{"emit", "stopRead"}, {"repeat", 20000}});
  peer.Send({{"ack", "isReading"}, {"id", 1}});
  auto ack = peer.WaitFor("ack");
  ASSERT_TRUE(ack) << "the push channel froze";
  EXPECT_EQ((*ack)["args"], nlohmann::json::array({false}));

  EXPECT_EQ(Get(service.http_port(), "/api/Version").status, 200);
  EXPECT_TRUE(PushHandshakeWorks(service.socketio_port()));
  auto stop_started = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Stop(), 0);
  // Ending waits for the log a bounded time only (the harness would wait 20 s).
  EXPECT_LT(std::chrono::steady_clock::now() - stop_started, 10s);
}

TEST(Logging, WithStandardErrorClosedLogLinesLandInTheCrashLog) {
  ServiceProcess service;
  service.WriteConfig();
  service.StartWithoutStderr();
  const size_t before = service.PanicLogText().size();
  ASSERT_TRUE(service.Start());
  const std::string serving =
      "Socket IO Serving at localhost:" + std::to_string(service.socketio_port());
  std::string appended;
  for (int i = 0; i < 250 && appended.find(serving) == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    appended = service.PanicLogText().substr(before);
  }
  EXPECT_NE(appended.find(serving), std::string::npos) << appended;
  // The descriptor of standard error was not handed to a socket or an event
  // descriptor: the servers answer and the push channel works.
  EXPECT_EQ(Get(service.http_port(), "/api/Version").status, 200);
  NodePeer peer("peer.js", {"http://127.0.0.1:" + std::to_string(service.socketio_port()),
                            "polling,websocket"});
  ASSERT_TRUE(peer.WaitFor("connect"));
  peer.Send({{"emit", "stopRead"}});
  peer.Send({{"ack", "isReading"}, {"id", 1}});  // answered once stopRead is handled
  ASSERT_TRUE(peer.WaitFor("ack"));
  EXPECT_EQ(service.Stop(), 0);
  appended = service.PanicLogText().substr(before);
  EXPECT_NE(appended.find("停止读卡"), std::string::npos) << appended;
  EXPECT_NE(appended.find("服务退出"), std::string::npos) << appended;
}

}  // namespace
}  // namespace pelquin::testing
