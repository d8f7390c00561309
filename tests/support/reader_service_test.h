// The test fixture of the end-to-end tests: the real service with the
// stand-in reader attached, cards to lay on it, and small helpers to ask it
// and to read the stand-ins' call log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "support/binding_test_support.h"
#include "support/http_client.h"
#include "support/service_process.h"

namespace pelquin::testing {

class ReaderServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { svc_.WriteConfig(); }
  void TearDown() override { svc_.Stop(); }

  // Starts the service with the stand-in reader attached on `reader_port`
  // and waits until the start-up reader search has found it (the search
  // then ends and leaves the port alone). With no port, no reader is
  // attached and the search keeps finding none.
  void StartService(const std::string& reader_port = "1001") {
    if (!reader_port.empty()) ASSERT_EQ(Sim({"reader", "attach", reader_port}), 0);
    // The log file and standard error hold this start's lines only (a
    // start removes the earlier ones).
    ASSERT_TRUE(svc_.Start()) << svc_.StderrText();
    if (reader_port.empty()) return;
    const std::string found = "读卡器连接成功，端口:" + reader_port;
    // A minute: a loaded machine running the sanitizer build starts slowly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (svc_.LogFileText().find(found) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(svc_.LogFileText().find(found), std::string::npos) << svc_.StderrText();
  }

  // As StartService, then empties the call log so that it holds the test's
  // own calls only.
  void StartWithReader(int port) {
    ASSERT_NO_FATAL_FAILURE(StartService(std::to_string(port)));
    ClearSimLog();
  }

  // Moves the stand-in reader to `port` and makes it the service's port.
  void AttachReader(const std::string& port) {
    ASSERT_EQ(Sim({"reader", "attach", port}), 0);
    nlohmann::json answer = GetJson("/api/SetPort?port=" + port);
    ASSERT_EQ(answer["retcode"], "0x00") << answer.dump();
  }

  // Lays a card (the stand-in's fixture JSON) on the reader.
  void PlaceCard(const std::string& fixture) {
    std::string path = env_->JoinPath(files_.path(), "card.json");
    ASSERT_TRUE(env_->WriteFile(path, fixture, platform::FileAccess::kEveryone).ok());
    ASSERT_EQ(Sim({"card", "place", path}), 0);
  }

  // The browser scripts' two people, {"holder": the resident fixture (with
  // fingerprints), "other": someone else}, written to a file; its path.
  std::string WriteHolderAndOtherFixtures() {
    std::string resident;
    EXPECT_TRUE(env_->ReadFile(std::string(PELQUIN_SOURCE_DIR) + "/sim/fixtures/resident.json",
                               &resident)
                    .ok());
    const nlohmann::json fixtures = {
        {"holder", nlohmann::json::parse(resident)},
        {"other", nlohmann::json::parse(R"({"CardType": "0", "name": "陈志明", "sex": "男",
          "nation": "汉", "born": "19850720", "address": "虚构省示例市海湾区滨海大道1号",
          "cardno": "990101198507200011", "police": "示例市公安局", "userlifeb": "20210301",
          "userlifee": "20260301"})")},
    };
    const std::string path = env_->JoinPath(files_.path(), "fixtures.json");
    EXPECT_TRUE(env_->WriteFile(path, fixtures.dump(), platform::FileAccess::kEveryone).ok());
    return path;
  }

  int Sim(const std::vector<std::string>& args, std::string* output = nullptr) {
    return svc_.Sim(args, output);
  }
  // What the stand-ins recorded, one call a line.
  std::string SimLog() {
    std::string log;
    Sim({"log"}, &log);
    return log;
  }
  void ClearSimLog() { ASSERT_EQ(Sim({"log", "clear"}), 0); }

  HttpResult Get(const std::string& target) { return testing::Get(svc_.http_port(), target); }
  // Any port of the service (HTTPS, push channel) or another server's.
  HttpResult Get(uint16_t port, const std::string& target,
                 const std::vector<std::string>& headers = {}) {
    return testing::Get(port, target, headers);
  }
  // The body of a GET answered with status 200.
  std::string Body(const std::string& target) {
    HttpResult result = Get(target);
    EXPECT_TRUE(result.ok) << target << ": " << result.error;
    EXPECT_EQ(result.status, 200) << target;
    return result.body;
  }
  // The answer of a GET as a JSON object (null when it is none).
  nlohmann::json GetJson(const std::string& target) {
    return nlohmann::json::parse(Body(target), nullptr, /*allow_exceptions=*/false);
  }

  platform::Env* env_ = platform::Env::Default();
  readerdll::testing::TempFolder files_;
  ServiceProcess svc_;
};

// How often `part` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace pelquin::testing
