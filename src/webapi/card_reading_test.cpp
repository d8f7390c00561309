// The push channel's single read, against the stand-in reader libraries
// loaded through the real binding.
#include "webapi/card_reading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/binding_test_support.h"
#include "readerdll/reader_dll.h"

namespace pelquin::webapi {
namespace {

using readerdll::testing::RunSim;

constexpr const char* kFixture =
    R"({"CardType":"0","name":"林晓岚","sex":"女","nation":"汉","born":"19900412",
        "address":"虚构省示例市青石区梧桐路88号","cardno":"990101199004120023",
        "police":"示例市公安局青石分局","userlifeb":"20200101","userlifee":"20400101",
        "fingerprints":[{"finger":11,"quality":80,"result":1}]})";

class ReadcardTest : public readerdll::testing::StandInReaderTest {
 protected:
  void SetUp() override {
    StandInReaderTest::SetUp();
    // The portrait's working files go to a data folder of the test's own.
    had_app_data_ = platform::Env::Default()->GetVariable("APPDATA", &app_data_before_);
    platform::Env::Default()->SetVariable("APPDATA", app_data_.path());
    ASSERT_EQ(readerdll::LoadWltRS(&env_), 0);
  }
  void TearDown() override {
    if (had_app_data_) {
      platform::Env::Default()->SetVariable("APPDATA", app_data_before_);
    } else {
      platform::Env::Default()->UnsetVariable("APPDATA");
    }
    StandInReaderTest::TearDown();
  }

  void AttachReaderWithCard() {
    RunSim({"reader", "attach", "1001"});
    devices_.m_iPort = 1001;
    std::string path = platform::Env::Default()->JoinPath(app_data_.path(), "card.json");
    ASSERT_TRUE(
        platform::Env::Default()->WriteFile(path, kFixture, platform::FileAccess::kEveryone).ok());
    RunSim({"card", "place", path});
  }

  readerdll::testing::TempFolder app_data_;
  bool had_app_data_ = false;
  std::string app_data_before_;
};

TEST_F(ReadcardTest, ReadsTheCardAsOneLineOfJson) {
  ASSERT_NO_FATAL_FAILURE(AttachReaderWithCard());
  // The card stays on the reader: both reads need the search to let it pass.
  devices_.readOnce = false;
  for (bool fingerprint : {false, true}) {
    ReadcardResult result = readcard(hold_, fingerprint);
    ASSERT_TRUE(result.json.has_value());
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(result.json->front(), '{');
    EXPECT_EQ(result.json->find('\n'), std::string::npos) << "one line of JSON";
    nlohmann::json record = nlohmann::json::parse(*result.json);
    EXPECT_EQ(record["code"], "0");
    EXPECT_EQ(record["retcode"], "0x90 0x1");
    EXPECT_EQ(record["retmsg"], "操作成功||相片解码解码正确");
    EXPECT_EQ(record["cardno"], "990101199004120023");
    EXPECT_NE(record["photobase64"], "");
    // The push channel never gets card faces.
    EXPECT_EQ(record["frontImg"], "");
    EXPECT_EQ(record["backImg"], "");
    EXPECT_EQ(record["FpData"] != "", fingerprint);
  }
}

TEST_F(ReadcardTest, OnlyAnUnopenablePortIsAnError) {
  devices_.m_iPort = 0;
  ReadcardResult no_port = readcard(hold_, false);
  EXPECT_FALSE(no_port.json.has_value());
  EXPECT_EQ(no_port.error, "打开端口错误");

  // A port without a reader behind it fails to open the same way, and is
  // closed all the same.
  devices_.m_iPort = 1003;
  EXPECT_EQ(readcard(hold_, false).error, "打开端口错误");
  EXPECT_NE(SimLog().find("SDT_ClosePort port=1003"), std::string::npos);
}

TEST_F(ReadcardTest, NoCardGivesNeitherJsonNorError) {
  RunSim({"reader", "attach", "1001"});
  devices_.m_iPort = 1001;
  for (bool read_once : {true, false}) {
    devices_.readOnce = read_once;
    RunSim({"log", "clear"});
    ReadcardResult result = readcard(hold_, false);
    EXPECT_FALSE(result.json.has_value()) << read_once;
    EXPECT_FALSE(result.error.has_value()) << read_once;
    // Under readOnce the search ends it before any read.
    std::string log = SimLog();
    EXPECT_EQ(log.find("SDT_ReadBaseMsg") == std::string::npos, read_once) << log;
    EXPECT_NE(log.find("SDT_ClosePort port=1001"), std::string::npos) << log;
  }
}

TEST_F(ReadcardTest, ACardAlreadyReadIsSkippedOnlyUnderReadOnce) {
  ASSERT_NO_FATAL_FAILURE(AttachReaderWithCard());
  ASSERT_TRUE(readcard(hold_, false).json.has_value());
  EXPECT_FALSE(readcard(hold_, false).json.has_value()) << "a card lying there is sent once";
  devices_.readOnce = false;
  EXPECT_TRUE(readcard(hold_, false).json.has_value());
}

}  // namespace
}  // namespace pelquin::webapi
