// Identity documents to lay on the stand-in reader, one per kind, for the
// tests of card reading and reader housekeeping.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/reader_service_test.h"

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

}  // namespace pelquin::testing
