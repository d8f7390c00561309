// The fingerprint endpoints of the real service with the stand-in scanner
// and algorithm libraries: loading, capture and its waits, the BMP, 1:1
// against a card's features, 1:N over lists, closing.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "support/install_copy.h"
#include "support/reader_service_test.h"

namespace pelquin::testing {
namespace {

using nlohmann::json;

// A holder whose card carries the features of two of her fingers.
const char kAliceCard[] = R"({"CardType": "0", "name": "林雪", "sex": "女", "nation": "汉",
  "born": "19900412", "address": "虚构省示例市青石区梧桐路1号", "cardno": "990101199004120023",
  "police": "示例市公安局青石分局", "userlifeb": "20200101", "userlifee": "20400101",
  "fingerprints": [{"finger": 11, "quality": 80, "result": 1, "person": "alice"},
                   {"finger": 12, "quality": 80, "result": 1, "person": "alice"}]})";

// A 512-byte feature as the stand-in algorithm reads it: enrolled (byte 4),
// its descriptor bytes (12 to 511) all 0 but the first `ones`, which are 1.
// Two such features agree on 500 - |ones_a - ones_b| of 500 bytes.
std::string CraftedFeature(int ones) {
  std::string hex;
  for (int i = 0; i < 512; ++i) {
    if (i == 4) {
      hex += "01";
    } else if (i >= 12 && i < 12 + ones) {
      hex += "01";
    } else {
      hex += "00";
    }
  }
  return hex;
}

// The same feature with its enrolment result (byte 4) 0: it holds no finger,
// and the stand-in algorithm gives it the similarity -1 to anything.
std::string Unenrolled(std::string feature_hex) { return feature_hex.replace(8, 2, "00"); }


class FingerprintTest : public ReaderServiceTest {
 protected:
  json Fp(const std::string& target) { return GetJson(target); }

  // POST /api/FPMatch with a form body.
  json MatchList(const std::string& probe, const std::string& list, const std::string& extra = "") {
    const std::string body =
        "FpFeature=" + FormEscape(probe) + "&list=" + FormEscape(list) + extra;
    HttpResult r = SendRaw(svc_.http_port(),
                           "POST /api/FPMatch HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }

  // The same as a page's FormData sends it: multipart/form-data.
  json MatchListAsFormData(const std::string& probe, const std::string& list,
                           const std::string& threshold) {
    std::string body;
    for (const auto& [name, value] :
         {std::pair{"FpFeature", probe}, {"list", list}, {"threshold", threshold}}) {
      body += "--PelquinTestBoundary\r\nContent-Disposition: form-data; name=\"" + std::string(name) +
              "\"\r\n\r\n" + value + "\r\n";
    }
    body += "--PelquinTestBoundary--\r\n";
    HttpResult r = SendRaw(svc_.http_port(),
                           "POST /api/FPMatch HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                           "Content-Type: multipart/form-data; boundary=PelquinTestBoundary\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }

  // What the service logged so far, on standard error.
  std::string ServiceLog() { return svc_.StderrText(); }
};

TEST_F(FingerprintTest, LoadingStopsAtTheFirstMissingPieceWithItsCode) {
  struct Case {
    const char* library;
    const char* missing_function;
    const char* left_out;
    const char* code;
    const char* logged;
  };
  const Case cases[] = {
      {"", "", "ID_Fpr.dll", "10000", "Load libID_Fpr.so Failure"},
      {"ID_Fpr.dll", "FP_Compress", "", "10001", "Load FP_Compress Failure"},
      {"", "", "ID_FprCap.dll", "10011", "Load libID_FprCap.so Failure"},
      {"ID_FprCap.dll", "LIVESCAN_SetBufferEmpty", "", "10031",
       "Load LIVESCAN_SetBufferEmpty Failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    InstallCopy copy;
    ASSERT_NO_FATAL_FAILURE(copy.Make(c.library, c.missing_function, c.left_out));
    svc_.UseInstallDir(copy.path());
    ASSERT_NO_FATAL_FAILURE(StartService());
    json answer = Fp("/api/InitFP");
    EXPECT_EQ(answer["retcode"], c.code);
    EXPECT_EQ(answer["retmsg"], "加载指纹动态库失败");
    EXPECT_TRUE(svc_.WaitForLog(c.logged)) << ServiceLog();
    if (std::string(c.left_out) == "ID_Fpr.dll") {
      // Loading is tried again on the next open: with the file there it works.
      ASSERT_NO_FATAL_FAILURE(copy.AddLibrary("ID_Fpr.dll"));
      EXPECT_EQ(Fp("/api/InitFP")["retcode"], "1");
      EXPECT_TRUE(svc_.WaitForLog("Load ID_Fpr Success")) << ServiceLog();
    }
    EXPECT_EQ(svc_.Stop(), 0);
  }
}

TEST_F(FingerprintTest, CaptureNeedsAnOpenScannerAndAnswersTheImageAsBmp) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  json early = Fp("/api/GetFPData");
  EXPECT_EQ(early["retcode"], "-5");
  EXPECT_EQ(early["retmsg"], "采集指纹未初始化");
  EXPECT_EQ(early["score"], "0");
  EXPECT_EQ(Count(SimLog(), "LIVESCAN_"), 0u) << "the scanner was touched before it was opened";

  json opened = Fp("/api/InitFP");
  EXPECT_EQ(opened["retcode"], "1");
  EXPECT_EQ(opened["retmsg"], "通道数 1 亮度 128 对比度 64 图像宽度 256 图像高度 360");
  EXPECT_TRUE(svc_.WaitForLog("descStr=Pelquin stand-in scanner")) << ServiceLog();

  ASSERT_EQ(Sim({"finger", "place", "11", "--person", "alice"}), 0);
  json captured = Fp("/api/GetFPData");
  EXPECT_EQ(captured["retcode"], "1");
  EXPECT_EQ(captured["retmsg"], "采集成功");
  EXPECT_EQ(captured["score"], "80") << "the quality the finger was placed with";
  std::string bmp;
  ASSERT_TRUE(codec::Base64Decode(captured["FpBmpImg"].get<std::string>(), &bmp));
  ASSERT_EQ(bmp.size(), 93238u);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24;
  };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(u32(10), 1078u);
  EXPECT_EQ(u32(18), 256u);
  EXPECT_EQ(u32(22), 360u);  // positive: bottom-up rows
  EXPECT_EQ(u32(54 + 4 * 200), 0xFFC8C8C8u);  // palette entry 200: 200, 200, 200, 255
  const std::string feature = captured["FpFeature"];
  EXPECT_EQ(feature.size(), 1024u);
  EXPECT_EQ(feature.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(feature.substr(8, 4), "0101") << "enrolled, finger code 1";
}

// A scanner unplugged mid-capture reports itself gone: the capture answers
// at once with that code instead of looking for a finger until the wait ends.
TEST_F(FingerprintTest, AScannerThatIsGoneIsAnsweredAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_EQ(Fp("/api/InitFP")["retcode"], "1");
  ASSERT_EQ(Sim({"fail", "LIVESCAN_GetFPRawData", "-4"}), 0);
  ClearSimLog();
  json answer = Fp("/api/GetFPData?waitTime=20");
  EXPECT_EQ(answer["retcode"], "-4") << answer.dump();
  EXPECT_EQ(answer["retmsg"], "采集指纹失败:设备不存在") << answer.dump();
  EXPECT_EQ(Count(SimLog(), "LIVESCAN_GetFPRawData"), 1u) << SimLog();
  ASSERT_EQ(Sim({"fail", "clear"}), 0);
}

TEST_F(FingerprintTest, WaitTimeAndWaitScanScoreRules) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_EQ(Fp("/api/InitFP")["retcode"], "1");
  // No finger: each attempt reads twice; waitTime out of range means one attempt.
  for (const char* wait : {"", "?waitTime=61", "?waitTime=-5", "?waitTime=x"}) {
    ClearSimLog();
    json answer = Fp(std::string("/api/GetFPData") + wait);
    EXPECT_EQ(answer["retcode"], "-1") << wait;
    EXPECT_EQ(answer["retmsg"], "采集指纹失败") << wait;
    EXPECT_EQ(answer["score"], "0") << wait;
    EXPECT_EQ(Count(SimLog(), "LIVESCAN_GetFPRawData"), 2u) << wait;
  }
  // Quality 0 until the wait ends: many attempts, then the failure. The wait
  // counts whole seconds of the clock, so two of them last at least one.
  ClearSimLog();
  json waited = Fp("/api/GetFPData?waitTime=2");
  EXPECT_EQ(waited["retmsg"], "采集指纹失败");
  EXPECT_GT(Count(SimLog(), "LIVESCAN_BeginCapture"), 2u);

  // A faint finger: below a wait score of 50 it is tried again until the
  // wait ends and still answered with its image; the default score 10 takes it at once.
  ASSERT_EQ(Sim({"finger", "place", "11", "--quality", "25", "--person", "bob"}), 0);
  ClearSimLog();
  json faint = Fp("/api/GetFPData?waitTime=2&waitScanScore=50");
  EXPECT_EQ(faint["retcode"], "1");
  EXPECT_EQ(faint["score"], "25");
  EXPECT_FALSE(faint["FpBmpImg"].get<std::string>().empty());
  EXPECT_GT(Count(SimLog(), "LIVESCAN_BeginCapture"), 1u);
  for (const char* score : {"0", "101", "abc"}) {
    ClearSimLog();
    json taken = Fp(std::string("/api/GetFPData?waitTime=1&waitScanScore=") + score);
    EXPECT_EQ(taken["retcode"], "1") << score;
    EXPECT_EQ(Count(SimLog(), "LIVESCAN_BeginCapture"), 1u) << score;
  }

  // A capture that does not start ends at once with the scanner's code
  // (even a 0) and its message; the capture is still ended.
  ASSERT_EQ(Sim({"fail", "LIVESCAN_BeginCapture", "0", "--times", "1"}), 0);
  ClearSimLog();
  json refused = Fp("/api/GetFPData?waitTime=5");
  EXPECT_EQ(refused["retcode"], "0");
  EXPECT_EQ(refused["retmsg"], "开始采集指纹失败:操作成功");
  EXPECT_EQ(refused["score"], "0");
  EXPECT_EQ(Count(SimLog(), "LIVESCAN_EndCapture"), 1u);
  EXPECT_EQ(Count(SimLog(), "LIVESCAN_GetFPRawData"), 0u);
}

TEST_F(FingerprintTest, TheCardHolderIsVerifiedAtTheScanner) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(kAliceCard));
  json card = GetJson("/api/ReadMsg?Fp=1");
  ASSERT_EQ(card["code"], "0") << card.dump();
  const std::string fp_data = card["FpData"];
  ASSERT_EQ(fp_data.size(), 2048u);
  ASSERT_EQ(Fp("/api/InitFP")["retcode"], "1");

  // Her right index finger (12) is the second stored feature: it matches
  // better than the first and names that finger.
  ASSERT_EQ(Sim({"finger", "place", "12", "--person", "alice", "--quality", "70"}), 0);
  json verified = Fp("/api/GetFPMatch?FpFeature=" + fp_data);
  EXPECT_EQ(verified["retcode"], "1");
  EXPECT_EQ(verified["retmsg"], "核验成功");
  EXPECT_EQ(verified["Finger"], "右手食指");
  const std::string score = verified["score"];
  EXPECT_GT(std::stod(score), 0.9);
  EXPECT_EQ(Fp("/api/GetFPMatch?FpFeature=" + fp_data.substr(0, 1024))["retmsg"], "核验失败")
      << "her thumb's feature alone does not match her index finger";

  // A similarity exactly at the threshold is not enough; the score is still told.
  json at_threshold = Fp("/api/GetFPMatch?FpFeature=" + fp_data + "&threshold=" + score);
  EXPECT_EQ(at_threshold["retcode"], "1");
  EXPECT_EQ(at_threshold["retmsg"], "核验失败");
  EXPECT_EQ(at_threshold["score"], score);
  EXPECT_EQ(at_threshold["Finger"], "");

  // Somebody else's finger does not pass.
  ASSERT_EQ(Sim({"finger", "place", "12", "--person", "mallory"}), 0);
  json other = Fp("/api/GetFPMatch?FpFeature=" + fp_data);
  EXPECT_EQ(other["retmsg"], "核验失败");
  EXPECT_LT(std::stod(other["score"].get<std::string>()), 0.6);

  // Wrong lengths never reach the scanner.
  ClearSimLog();
  EXPECT_EQ(Fp("/api/GetFPMatch")["retmsg"], "参数错误，需要传入指纹特征值FpFeature");
  EXPECT_EQ(Fp("/api/GetFPMatch?FpFeature=" + fp_data.substr(0, 1023))["retmsg"],
            "参数错误，需要传入指纹特征值FpFeature长度需为512或1024字节");
  EXPECT_EQ(Count(SimLog(), "LIVESCAN_"), 0u);
}

// Thresholds below, at and above the similarity, negative ones included:
// only a comparison that succeeded with a similarity above the threshold is
// a success, and a negative similarity against one stored feature never is.
TEST_F(FingerprintTest, OneToOneThresholds) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(kAliceCard));
  json card = GetJson("/api/ReadMsg?Fp=1");
  ASSERT_EQ(card["code"], "0") << card.dump();
  const std::string index_finger = card["FpData"].get<std::string>().substr(1024);
  ASSERT_EQ(index_finger.size(), 1024u);
  ASSERT_EQ(Sim({"finger", "place", "12", "--person", "alice", "--quality", "70"}), 0);

  // The scanner is not open yet: whatever the threshold, the capture fails.
  for (const char* threshold : {"-1", "0", "0.6"}) {
    json closed = Fp("/api/GetFPMatch?FpFeature=" + index_finger + "&threshold=" + threshold);
    EXPECT_EQ(closed["retcode"], "-5") << threshold;
    EXPECT_EQ(closed["retmsg"], "采集指纹未初始化") << threshold;
    EXPECT_EQ(closed["score"], "") << threshold;
    EXPECT_EQ(closed["Finger"], "") << threshold;
  }

  ASSERT_EQ(Fp("/api/InitFP")["retcode"], "1");
  json plain = Fp("/api/GetFPMatch?FpFeature=" + index_finger);
  ASSERT_EQ(plain["retmsg"], "核验成功") << plain.dump();
  const std::string similarity = plain["score"];
  EXPECT_EQ(plain["ScanScore"], "70");
  const struct {
    std::string feature;
    std::string threshold;
    bool matched;
    std::string score;
  } cases[] = {
      {index_finger, "-1", true, similarity},
      {index_finger, "0", true, similarity},
      {index_finger, similarity, false, similarity},
      {index_finger, "1", false, similarity},
      // No finger in the stored feature: similarity -1, shown as 0.
      {Unenrolled(index_finger), "-2", false, "0.000000"},
      {Unenrolled(index_finger), "-1", false, "0.000000"},
      {Unenrolled(index_finger), "0", false, "0.000000"},
  };
  for (const auto& c : cases) {
    const std::string name = (c.feature == index_finger ? "index finger, " : "no finger, ") +
                             std::string("threshold ") + c.threshold;
    json answer = Fp("/api/GetFPMatch?FpFeature=" + c.feature + "&threshold=" + c.threshold);
    EXPECT_EQ(answer["retcode"], "1") << name;
    EXPECT_EQ(answer["retmsg"], c.matched ? "核验成功" : "核验失败") << name;
    EXPECT_EQ(answer["score"], c.score) << name;
    EXPECT_EQ(answer["Finger"], c.matched ? "右手食指" : "") << name;
    EXPECT_EQ(answer["ScanScore"], "70") << name;
  }
}

TEST_F(FingerprintTest, OneToManyThresholds) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  const std::string probe = CraftedFeature(0);
  // Similarity -1 (no finger in it) and 0.7 to the probe.
  const std::string none = R"({"id": "n", "feature": ")" + Unenrolled(CraftedFeature(0)) + R"("})";
  const std::string a = R"({"id": "a", "feature": ")" + CraftedFeature(150) + R"("})";

  // Before the algorithm library is loaded no comparison succeeds: never a
  // hit, however low the threshold.
  for (const char* extra : {"&threshold=-1", "&threshold=-1&findfirst=1", "&threshold=0"}) {
    json unloaded = MatchList(probe, "[" + a + "]", extra);
    EXPECT_EQ(unloaded["retcode"], "-100") << extra;
    EXPECT_EQ(unloaded["retmsg"], "无法解析的错误") << extra;
    EXPECT_EQ(unloaded["score"], "0.0") << extra;
    EXPECT_EQ(unloaded["Finger"], "") << extra;
  }

  ASSERT_EQ(Fp("/api/InitFP")["retcode"], "1");
  const struct {
    std::string list;
    std::string extra;
    std::string finger;  // empty: no hit
    std::string score;
  } cases[] = {
      {"[" + none + "]", "&threshold=-2", "", "-1.000000"},
      {"[" + none + "]", "&threshold=-2&findfirst=1", "", "-1.000000"},
      {"[" + none + "," + a + "]", "&threshold=-2", "a", "0.700000"},
      {"[" + none + "," + a + "]", "&threshold=-2&findfirst=1", "a", "0.700000"},
      {"[" + none + "," + a + "]", "&threshold=0", "a", "0.700000"},
      {"[" + none + "," + a + "]", "&threshold=0.7", "", "0.700000"},
      {"[" + none + "," + a + "]", "&threshold=0.7&findfirst=1", "", "0.700000"},
      {"[" + none + "," + a + "]", "&threshold=0.8", "", "0.700000"},
      {"[" + a + "," + none + "]", "&threshold=0.8", "", "-1.000000"},
  };
  for (const auto& c : cases) {
    const std::string name = c.list.substr(0, 20) + c.extra;
    json answer = MatchList(probe, c.list, c.extra);
    EXPECT_EQ(answer["retcode"], "1") << name;
    EXPECT_EQ(answer["retmsg"], c.finger.empty() ? "核验失败" : "核验成功") << name;
    EXPECT_EQ(answer["Finger"], c.finger) << name;
    EXPECT_EQ(answer["score"], c.score) << name;
  }
}

// A threshold is a plain decimal number; any other text means 0.6.
TEST_F(FingerprintTest, ThresholdTexts) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_EQ(Fp("/api/InitFP")["retcode"], "1");
  const std::string list = R"([{"id": "a", "feature": ")" + CraftedFeature(150) + R"("}])";
  const struct {
    std::string threshold;
    bool hit;  // similarity 0.7: a hit when the threshold is below it
  } cases[] = {
      {"0.65", true},      {"0.75", false},     {"7.5e-1", false},  {"+0.75", false},
      {" 0.75", true},     {"0.75 ", true},     {"1e99", true},     {"-1e99", true},
      {"inf", true},       {"nan", true},       {"0x1.8p-1", true}, {"abc", true},
      {"", true},
  };
  for (const auto& c : cases) {
    json answer = MatchList(CraftedFeature(0), list, "&threshold=" + FormEscape(c.threshold));
    EXPECT_EQ(answer["retmsg"], c.hit ? "核验成功" : "核验失败") << '"' << c.threshold << '"';
  }
  // The same rule for 1:1.
  ASSERT_NO_FATAL_FAILURE(PlaceCard(kAliceCard));
  json card = GetJson("/api/ReadMsg?Fp=1");
  const std::string index_finger = card["FpData"].get<std::string>().substr(1024);
  ASSERT_EQ(Sim({"finger", "place", "12", "--person", "alice"}), 0);
  for (const char* threshold : {"%201.5", "1e99", "inf"}) {
    json answer = Fp("/api/GetFPMatch?FpFeature=" + index_finger + "&threshold=" + threshold);
    EXPECT_EQ(answer["retmsg"], "核验成功") << threshold << ": " << answer.dump();
  }
  EXPECT_EQ(Fp("/api/GetFPMatch?FpFeature=" + index_finger + "&threshold=1.5")["retmsg"],
            "核验失败");
}

TEST_F(FingerprintTest, OneToManyBestOrFirstAndItsErrors) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  const std::string probe = CraftedFeature(0);
  // Before the algorithm library is loaded every comparison is refused
  // with the unresolved code, and nothing matches.
  json unloaded = MatchList(probe, R"([{"id": "a", "feature": ")" + probe + R"("}])");
  EXPECT_EQ(unloaded["retcode"], "-100");
  EXPECT_EQ(unloaded["retmsg"], "无法解析的错误");
  EXPECT_EQ(unloaded["score"], "0.0");
  EXPECT_EQ(unloaded["Finger"], "");
  ASSERT_EQ(Fp("/api/InitFP")["retcode"], "1");
  // Similarities 0.7, 0.9 and 0.9 to the probe; keys in any letter case.
  const std::string list = R"([{"id": "a", "feature": ")" + CraftedFeature(150) +
                           R"("}, {"ID": "b", "Feature": ")" + CraftedFeature(50) +
                           R"("}, {"id": "c", "feature": ")" + CraftedFeature(50) + R"("}])";
  json best = MatchList(probe, list, "&threshold=0.6");
  EXPECT_EQ(best["retcode"], "1");
  EXPECT_EQ(best["retmsg"], "核验成功");
  EXPECT_EQ(best["Finger"], "b");
  EXPECT_EQ(best["score"], "0.900000");
  EXPECT_EQ(best["ScanScore"], "");
  EXPECT_EQ(MatchListAsFormData(probe, list, "0.6"), best);
  json first = MatchList(probe, list, "&threshold=0.6&findfirst=1");
  EXPECT_EQ(first["Finger"], "a");
  EXPECT_EQ(first["score"], "0.700000");
  json none = MatchList(probe, list, "&threshold=0.95");
  EXPECT_EQ(none["retcode"], "1");
  EXPECT_EQ(none["retmsg"], "核验失败");
  EXPECT_EQ(none["Finger"], "");
  EXPECT_EQ(none["score"], "0.900000") << "the last comparison's score";

  struct Bad {
    const char* name;
    std::string probe;
    std::string list;
    std::string retmsg_start;
  };
  const Bad bad[] = {
      {"a short entry after a match", probe,
       R"([{"id": "a", "feature": ")" + CraftedFeature(50) + R"("}, {"id": "b", "feature": "abcd"}])",
       "参数错误，需要传入指纹特征值FpFeature长度需为512字节"},
      {"a short probe", probe.substr(0, 1022), list,
       "参数错误，需要传入指纹特征值FpFeature长度需为512字节"},
      {"an unreadable list", probe, "[{\"id\": ", "list错误"},
      {"entries that are not objects", probe, "[1, 2]", "list错误"},
      {"an empty list", probe, "[]", "list长度错误，至少1个特征"},
      {"no list", probe, "null", "list长度错误，至少1个特征"},
  };
  for (const Bad& b : bad) {
    json answer = MatchList(b.probe, b.list);
    EXPECT_EQ(answer["retcode"], "-1") << b.name;
    EXPECT_EQ(answer["retmsg"].get<std::string>().rfind(b.retmsg_start, 0), 0u)
        << b.name << ": " << answer.dump();
  }
}

TEST_F(FingerprintTest, CloseWaitsForARunningCapture) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ASSERT_EQ(Fp("/api/InitFP")["retcode"], "1");
  // No finger: this capture keeps the reader for its two-second wait.
  auto capture = std::async(std::launch::async, [&] { return Fp("/api/GetFPData?waitTime=2"); });
  for (int i = 0; i < 250 && Count(SimLog(), "LIVESCAN_BeginCapture") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  json closed = Fp("/api/CloseFP");
  EXPECT_EQ(closed["retcode"], "0");
  EXPECT_EQ(closed["retmsg"], "关闭指纹仪成功");
  EXPECT_EQ(capture.get()["retmsg"], "采集指纹失败");
  // The scanner was closed only after the capture had ended.
  const std::string log = SimLog();
  const size_t closed_at = log.find("LIVESCAN_Close");
  ASSERT_NE(closed_at, std::string::npos) << log;
  EXPECT_GT(closed_at, log.rfind("LIVESCAN_EndCapture")) << log;
  // Closed: the next capture finds the scanner closed.
  EXPECT_EQ(Fp("/api/GetFPData")["retcode"], "-5");
}

}  // namespace
}  // namespace pelquin::testing
