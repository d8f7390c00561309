// A running Pelquin with the stand-in reader, for the tests of card reading
// and reader housekeeping: identity documents to place, answers read as JSON.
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

// One fictional person per document kind, in the stand-in's fixture form:
// the identity record's JSON keys, valued as the service decodes them.
struct DocumentKind {
  const char* name;
  const char* fixture;
};

inline const std::vector<DocumentKind>& DocumentKinds() {
  static const std::vector<DocumentKind> kinds = {
      {"resident", R"({"CardType":"0","name":"林晓岚","sex":"女","nation":"汉","born":"19900412",
        "address":"虚构省示例市青石区梧桐路88号","cardno":"990101199004120023",
        "police":"示例市公安局青石分局","userlifeb":"20200101","userlifee":"20400101",
        "fingerprints":[{"finger":11,"quality":80,"result":1},{"finger":16,"quality":72,"result":1}]})"},
      {"foreigner2017", R"({"CardType":"1","EngName":"SAMPLE, ALEXANDRA JANE","name":"萨宝拉",
        "sex":"女","cardno":"USA990000000017","nation":"美国/USA","born":"19800101",
        "userlifeb":"20170601","userlifee":"20270601","CertVol":"01","police":"9900"})"},
      {"permit", R"({"CardType":"2","name":"陈志明","sex":"男","born":"19850720",
        "address":"虚构省示例市海湾区滨海大道1号","cardno":"810000198507200011",
        "police":"示例市公安局","userlifeb":"20210301","userlifee":"20260301",
        "PassID":"H99000001","IssuesTimes":"01"})"},
      {"foreigner2023", R"({"CardType":"3","name":"尤纳斯","sex":"男","IssuesTimes":"01",
        "born":"19780315","EngName":"EXAMPLE, JONAS PETER","cardno":"999276197803150019",
        "nation":"德国/DEU","userlifeb":"20230901","userlifee":"20330901","Reserved":"X01"})"},
  };
  return kinds;
}

// The card fields a fixture sets (everything but the stand-in's extras).
inline std::vector<std::pair<std::string, std::string>> CardFields(const std::string& fixture) {
  std::vector<std::pair<std::string, std::string>> fields;
  const nlohmann::json card = nlohmann::json::parse(fixture);
  for (const auto& [key, value] : card.items()) {
    if (value.is_string()) fields.emplace_back(key, value.get<std::string>());
  }
  return fields;
}

class CardServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { svc_.WriteConfig(); }
  void TearDown() override { svc_.Stop(); }

  // Starts the service with the stand-in reader attached on `reader_port`
  // and waits until the start-up reader search has found it (the search
  // then ends and leaves the port alone). With no port, no reader is
  // attached and the search keeps finding none.
  void StartService(const std::string& reader_port = "1001") {
    if (!reader_port.empty()) ASSERT_EQ(Sim({"reader", "attach", reader_port}), 0);
    // Standard error collects every start of this service: look only at
    // what this one writes.
    const size_t earlier = svc_.StderrText().size();
    ASSERT_TRUE(svc_.Start()) << svc_.StderrText();
    if (reader_port.empty()) return;
    const std::string found = "读卡器连接成功，端口:" + reader_port;
    for (int i = 0; i < 500 && svc_.StderrText().find(found, earlier) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(svc_.StderrText().find(found, earlier), std::string::npos) << svc_.StderrText();
  }

  // Moves the stand-in reader to `port` and makes it the service's port.
  void AttachReader(const std::string& port) {
    ASSERT_EQ(Sim({"reader", "attach", port}), 0);
    nlohmann::json answer = GetJson("/api/SetPort?port=" + port);
    ASSERT_EQ(answer["retcode"], "0x00") << answer.dump();
  }

  void PlaceCard(const std::string& fixture) {
    std::string path = env_->JoinPath(files_.path(), "card.json");
    ASSERT_TRUE(env_->WriteFile(path, fixture, 0644).ok());
    ASSERT_EQ(Sim({"card", "place", path}), 0);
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

  HttpResult Get(const std::string& target) { return testing::Get(svc_.http_port(), target); }
  // The answer of a GET as a JSON object (null when it is none).
  nlohmann::json GetJson(const std::string& target) {
    HttpResult result = Get(target);
    EXPECT_TRUE(result.ok) << target << ": " << result.error;
    EXPECT_EQ(result.status, 200) << target;
    return nlohmann::json::parse(result.body, nullptr, /*allow_exceptions=*/false);
  }

  platform::Env* env_ = platform::Env::Default();
  readerdll::testing::TempFolder files_;
  ServiceProcess svc_;
};

}  // namespace pelquin::testing
