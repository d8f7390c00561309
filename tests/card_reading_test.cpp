// Reading identity documents through /api/ReadMsg against the stand-in
// reader: the record, the portrait and its encodings, card faces, the
// fingerprint block, failures, waiting for a card and the reader lock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/base64.h"
#include "support/card_service.h"
#include "support/install_copy.h"

namespace pelquin::testing {
namespace {

using namespace std::chrono_literals;

// Tests that compare a name or a card number rely on this being the first entry of
// DocumentKinds().
const DocumentKind& Resident() { return DocumentKinds()[0]; }

// What the header of a JPEG says: its size and its first quantisation table.
struct JpegHeader {
  // The size stays 0 when no frame header comes before the image data, so a comparison with the
  // expected size then fails.
  int width = 0;
  int height = 0;
  std::vector<int> first_table;
};

// Walks the marker segments from the start of the file up to the image data. Nothing is returned
// for bytes without the JPEG start marker, for a segment that runs past the end, or when the
// segments end before the image data begins.
std::optional<JpegHeader> ReadJpegHeader(const std::string& bytes) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (bytes.size() < 4 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
  JpegHeader header;
  size_t pos = 2;
  while (pos + 4 <= bytes.size() && at(pos) == 0xFF) {
    uint8_t marker = at(pos + 1);
    // The length is big-endian and counts its own two bytes but not the two of the marker. A
    // segment with one 8-bit table has length 2 + 1 + 64 = 67, so the next marker is 69 bytes on.
    size_t length = at(pos + 2) << 8 | at(pos + 3);
    size_t body = pos + 4;
    if (body + length - 2 > bytes.size()) return std::nullopt;
    // The high half of the first byte is the precision, and 0 means one byte an entry. The 64
    // steps follow that byte; later tables are passed over because first_table is no longer empty.
    if (marker == 0xDB && header.first_table.empty() && (at(body) >> 4) == 0) {
      for (size_t i = 0; i < 64; ++i) header.first_table.push_back(at(body + 1 + i));
    }
    // Baseline, extended and progressive frames share this layout: one byte of sample precision,
    // then height before width, two bytes each.
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      header.height = at(body + 1) << 8 | at(body + 2);
      header.width = at(body + 3) << 8 | at(body + 4);
    }
    if (marker == 0xDA) return header;  // the image data follows
    pos += 2 + length;
  }
  return std::nullopt;
}

// A missing key is decoded as the empty string. Text that does not decode marks the test as
// failed, but the caller still gets a string back and goes on.
std::string Decoded(const nlohmann::json& answer, const char* key) {
  std::string bytes;
  EXPECT_TRUE(codec::Base64Decode(answer.value(key, std::string()), &bytes)) << key;
  return bytes;
}

void ExpectPortraitJpeg(const nlohmann::json& answer) {
  std::optional<JpegHeader> jpeg = ReadJpegHeader(Decoded(answer, "photobase64"));
  // ASSERT leaves this helper only, so the calling test goes on after a failure here.
  ASSERT_TRUE(jpeg.has_value()) << "photobase64 is no JPEG";
  EXPECT_EQ(jpeg->width, 102);
  EXPECT_EQ(jpeg->height, 126);
}

void ExpectSuccess(const nlohmann::json& answer, const std::string& retcode,
                   const std::string& retmsg) {
  // The default "?" equals none of the expected texts, so a missing field fails, even where the
  // expected value is empty.
  EXPECT_EQ(answer.value("code", "?"), "0");
  EXPECT_EQ(answer.value("retcode", "?"), retcode);
  EXPECT_EQ(answer.value("retmsg", "?"), retmsg);
  EXPECT_EQ(answer.value("errmsg", "?"), "");
}

void ExpectFailure(const nlohmann::json& answer, const std::string& code,
                   const std::string& retcode, const std::string& retmsg) {
  EXPECT_EQ(answer.value("code", "?"), code);
  EXPECT_EQ(answer.value("retcode", "?"), retcode);
  EXPECT_EQ(answer.value("retmsg", "?"), retmsg);
  EXPECT_EQ(answer.value("errmsg", "?"), "");
  // The failure envelope carries nothing of a card.
  EXPECT_EQ(answer.size(), 4u) << answer.dump();
}

// Counts the log lines that begin with the function's name and a space. The space keeps a name
// from matching a longer one that starts the same way.
size_t CountCalls(const std::string& log, const std::string& function) {
  size_t count = 0;
  for (size_t at = log.find(function + " "); at != std::string::npos;
       at = log.find(function + " ", at + 1)) {
    // A hit inside a line is not a call: in "GetBmp a\nx GetBmp b" only the first counts, because
    // the second follows a space and not a line break.
    if (at == 0 || log[at - 1] == '\n') ++count;
  }
  return count;
}

using CardReadingTest = ReaderServiceTest;

TEST_F(CardReadingTest, ReadsEveryDocumentKindWhole) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  for (const DocumentKind& kind : DocumentKinds()) {
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(PlaceCard(kind.fixture));
    HttpResult result = Get("/api/ReadMsg");
    EXPECT_EQ(result.Header("Content-Type"), "application/json; charset=utf-8");
    // With exceptions turned off, a body that is not JSON gives a discarded value, so the next
    // check can print the body instead of the test ending in a throw.
    nlohmann::json answer = nlohmann::json::parse(result.body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << result.body;

    // The retcode holds two results: 0x90 for the card read, then the portrait decoder's code,
    // here 1. The second part can report a failure while the read as a whole succeeds.
    ExpectSuccess(answer, "0x90 0x1", "操作成功||相片解码解码正确");
    for (const auto& [key, value] : CardFields(kind.fixture)) EXPECT_EQ(answer[key], value) << key;
    ExpectPortraitJpeg(answer);
    // Neither card faces nor the fingerprint block unless asked for.
    for (const auto& [key, value] : answer.items()) {
      // rfind with position 0 matches only at the start of the key, which makes it a prefix test.
      if (key == "frontImg" || key == "backImg" || key.rfind("Fp", 0) == 0) {
        EXPECT_EQ(value, "") << key;
      }
    }
  }
}

TEST_F(CardReadingTest, NoPhotoLeavesThePortraitUndecoded) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(PlaceCard(Resident().fixture));
  nlohmann::json answer = GetJson("/api/ReadMsg?NoPhoto=1");
  // The second code is -10, written as a sign and hexadecimal digits: "0x-a".
  ExpectSuccess(answer, "0x90 0x-a", "操作成功||照片未解码");
  EXPECT_EQ(answer.value("photobase64", "?"), "");
  EXPECT_EQ(answer.value("name", "?"), "林晓岚");
  // The decoder must not run at all; an empty portrait alone would not show that.
  EXPECT_EQ(CountCalls(SimLog(), "GetBmp"), 0u);
}

TEST_F(CardReadingTest, PhotoQualityChoosesTheEncoding) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(PlaceCard(Resident().fixture));
  // Reads the card again for each query and checks that the portrait was decoded before handing
  // back its bytes.
  auto photo = [&](const std::string& query) {
    nlohmann::json answer = GetJson("/api/ReadMsg" + query);
    EXPECT_EQ(answer.value("retcode", "?"), "0x90 0x1") << query;
    return Decoded(answer, "photobase64");
  };

  // Quality 100 leaves every quantisation step at 1, quality 1 at its most.
  std::string best = photo("");
  std::optional<JpegHeader> jpeg = ReadJpegHeader(best);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(jpeg->first_table, std::vector<int>(64, 1));
  // Compared byte for byte, so leaving the parameter out and asking for 100 have to give the same
  // encoding.
  EXPECT_EQ(photo("?PhotoQuality=100"), best);
  std::optional<JpegHeader> worst = ReadJpegHeader(photo("?PhotoQuality=1"));
  ASSERT_TRUE(worst.has_value());
  // 255 is the largest step that a one-byte table entry can hold.
  EXPECT_EQ(worst->first_table, std::vector<int>(64, 255));
  EXPECT_EQ(worst->width, 102);

  // 101 keeps the decoder's BMP: 102 x 126, 24 bits a pixel.
  std::string bmp = photo("?PhotoQuality=101");
  // The highest offset read below is 29, so this guards the lookups that follow.
  ASSERT_GT(bmp.size(), 30u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // BMP numbers are little-endian, and the low two bytes are enough for these values: 126 is
  // stored as 7E 00 00 00. A height of -126, which marks rows stored from the top, would read as
  // 65410 and fail.
  auto le = [&](size_t at) {
    return static_cast<uint8_t>(bmp[at]) | static_cast<uint8_t>(bmp[at + 1]) << 8;
  };
  EXPECT_EQ(le(18), 102);
  EXPECT_EQ(le(22), 126);
  EXPECT_EQ(le(28), 24);

  // Anything that is not an integer from 1 to 101 means 100.
  for (const char* value : {"0", "102", "-5", "abc", "", "2147483648", "1.5", "%2B100x"}) {
    // "1.5" must not be cut to 1, which would give the coarsest picture. 2147483648 is one more
    // than a signed 32-bit integer holds, and "%2B100x" arrives as "+100x".
    EXPECT_EQ(photo(std::string("?PhotoQuality=") + value), best) << value;
  }
}

TEST_F(CardReadingTest, CardImagesForEachKindOnlyWhenAskedWithExactlyOne) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  // The renderers each kind gets; a 2023 foreigner card is drawn as a
  // foreigner card, and a permit's back depends on its number (81: Hong Kong).
  const std::vector<std::pair<std::string, std::string>> renderers = {
      {"Qor_GetIDFrontImage", "Qor_GetIDBackImage"},
      {"Qor_GetForeignerIDFrontImage", "Qor_GetForeignerIDBackImage"},
      {"Qor_GetIDHMTFrontImage", "Qor_GetIDHMBackImage"},
      {"Qor_GetForeignerIDFrontImage", "Qor_GetForeignerIDBackImage"},
  };
  // The index ties each kind to its row in renderers, so a kind that is added or moved in
  // DocumentKinds() needs the same change in that list.
  for (size_t i = 0; i < DocumentKinds().size(); ++i) {
    const DocumentKind& kind = DocumentKinds()[i];
    SCOPED_TRACE(kind.name);
    ASSERT_NO_FATAL_FAILURE(PlaceCard(kind.fixture));
    // Cleared for each kind, so that the counts below belong to this one request.
    ASSERT_EQ(Sim({"log", "clear"}), 0);
    nlohmann::json answer = GetJson("/api/ReadMsg?cardImg=1");
    ExpectSuccess(answer, "0x90 0x1", "操作成功||相片解码解码正确");
    ExpectPortraitJpeg(answer);
    for (const char* side : {"frontImg", "backImg"}) {
      std::optional<JpegHeader> face = ReadJpegHeader(Decoded(answer, side));
      ASSERT_TRUE(face.has_value()) << side << " is no JPEG";
      EXPECT_GT(face->width, face->height) << side;  // a card lies landscape
    }
    std::string log = SimLog();
    EXPECT_EQ(CountCalls(log, renderers[i].first), 1u) << log;
    EXPECT_EQ(CountCalls(log, renderers[i].second), 1u) << log;

    // Near misses: the value has to be exactly "1", and the parameter name is case-sensitive. The
    // read itself still succeeds, with both faces empty.
    for (const char* query : {"?cardImg=true", "?cardImg=11", "?cardImg=0", "?CardImg=1"}) {
      nlohmann::json plain = GetJson(std::string("/api/ReadMsg") + query);
      EXPECT_EQ(plain.value("code", "?"), "0") << query;
      EXPECT_EQ(plain.value("frontImg", "?"), "") << query;
      EXPECT_EQ(plain.value("backImg", "?"), "") << query;
    }
  }
}

TEST_F(CardReadingTest, FingerprintBlockWithEitherParameterName) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(PlaceCard(Resident().fixture));
  // One of the two names with the value 1 is enough, even when the other says 0.
  for (const char* query : {"?Fp=1", "?fp=1", "?Fp=0&fp=1"}) {
    nlohmann::json answer = GetJson(std::string("/api/ReadMsg") + query);
    EXPECT_EQ(answer.value("code", "?"), "0") << query;
    // Two enrolled fingers: the block is 1024 bytes, shown as hexadecimal.
    EXPECT_EQ(answer.value("FpData", "").size(), 2048u) << query;
    // Here the default is empty, so a missing field fails as an empty one does. One field of each
    // finger is checked.
    EXPECT_NE(answer.value("FpFingerName1", ""), "") << query;
    EXPECT_NE(answer.value("FpFeature2", ""), "") << query;
  }
  for (const char* query : {"", "?Fp=true", "?FP=1"}) {
    nlohmann::json answer = GetJson(std::string("/api/ReadMsg") + query);
    EXPECT_EQ(answer.value("code", "?"), "0") << query;
    EXPECT_EQ(answer.value("FpData", "?"), "") << query;
  }
}

TEST_F(CardReadingTest, NoCardAnswersTheSearchOrTheReadFailure) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  // With readOnce the search decides: one attempt, nothing read.
  ASSERT_EQ(Sim({"log", "clear"}), 0);
  // A failed search answers -2, which sets it apart from a failed read with -1.
  ExpectFailure(GetJson("/api/ReadMsg?readOnce=1"), "-2", "0x80", "寻找居民身份证失败");
  std::string log = SimLog();
  EXPECT_EQ(CountCalls(log, "SDT_StartFindIDCard"), 1u) << log;
  EXPECT_EQ(CountCalls(log, "SDT_ReadBaseMsg"), 0u) << log;
  // The port is closed on this early way out as well.
  EXPECT_EQ(CountCalls(log, "SDT_ClosePort"), 1u) << log;

  // Without it the search result is ignored and the read fails.
  ExpectFailure(GetJson("/api/ReadMsg"), "-1", "0x41", "读居民身份证操作失败");

  // A card already read is no longer new in the field: readOnce ends there,
  // a plain read still reads it.
  ASSERT_NO_FATAL_FAILURE(PlaceCard(Resident().fixture));
  // The first search finds the card because it was just placed; this read is what makes the next
  // search fail.
  EXPECT_EQ(GetJson("/api/ReadMsg?readOnce=1").value("code", "?"), "0");
  ExpectFailure(GetJson("/api/ReadMsg?readOnce=1"), "-2", "0x80", "寻找居民身份证失败");
  EXPECT_EQ(GetJson("/api/ReadMsg").value("code", "?"), "0");
}

TEST_F(CardReadingTest, ReadFailureCodesReachTheAnswer) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(PlaceCard(Resident().fixture));
  struct Case {
    const char* function;
    const char* code;
    const char* query;
    const char* answer_code;
    const char* retcode;
  };
  // Each query makes the failing call matter: the fingerprint read runs only with fp=1, and a
  // failed search ends the request only with readOnce=1. The codes come back in hexadecimal, so
  // -10 is answered as "0x-a".
  const Case cases[] = {
      {"SDT_OpenPort", "0x2", "", "-1", "0x2"},
      {"SDT_ReadBaseMsg", "-10", "", "-1", "0x-a"},
      {"SDT_ReadBaseFPMsg", "0x41", "?fp=1", "-1", "0x41"},
      {"SDT_StartFindIDCard", "0x81", "?readOnce=1", "-2", "0x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ASSERT_EQ(Sim({"fail", c.function, c.code}), 0);
    nlohmann::json answer = GetJson(std::string("/api/ReadMsg") + c.query);
    EXPECT_EQ(answer.value("code", "?"), c.answer_code);
    EXPECT_EQ(answer.value("retcode", "?"), c.retcode);
    EXPECT_NE(answer.value("retmsg", ""), "");
    // An injected failure stays in force until cleared and would otherwise carry over into the
    // next case.
    ASSERT_EQ(Sim({"fail", "clear"}), 0);
  }
}

TEST_F(CardReadingTest, NoReaderPortFailsAtOnceEvenWithWaitTime) {
  // No reader attached: the start-up search finds none, the port is 0.
  ASSERT_NO_FATAL_FAILURE(StartService(""));
  // waitTime waits for a card, not for a reader: with 3600 the request would last an hour if a
  // missing port were retried.
  for (const char* query : {"", "?waitTime=3600", "?waitTime=5&readOnce=1"}) {
    ExpectFailure(GetJson(std::string("/api/ReadMsg") + query), "-1", "0x1",
                  "打开端口失败/端口号不合法");
  }
  std::string log = SimLog();
  // The port number is refused before the library is called, so there is nothing to close either.
  EXPECT_EQ(CountCalls(log, "SDT_OpenPort"), 0u) << log;
  EXPECT_EQ(CountCalls(log, "SDT_ClosePort"), 0u) << log;
}

TEST_F(CardReadingTest, WaitTimeOutsideItsRangeMeansOneAttempt) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  // 0 and 3601 lie just outside the range of 1 to 3600 seconds, and "1e3" is not taken as 1000.
  for (const char* value : {"0", "3601", "-5", "abc", "1e3"}) {
    ASSERT_EQ(Sim({"log", "clear"}), 0);
    ExpectFailure(GetJson(std::string("/api/ReadMsg?waitTime=") + value), "-1", "0x41",
                  "读居民身份证操作失败");
    // A second attempt would show up here as another read call, even though the answer would look
    // the same.
    EXPECT_EQ(CountCalls(SimLog(), "SDT_ReadBaseMsg"), 1u) << value;
  }
}

TEST_F(CardReadingTest, DecoderFailureFallsBackOnceToTheProgramFolder) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  ASSERT_NO_FATAL_FAILURE(PlaceCard(Resident().fixture));

  // The injected failure is used up by the first decoder call, so the second call, the fallback,
  // succeeds.
  ASSERT_EQ(Sim({"fail", "GetBmp", "-1", "--times", "1"}), 0);
  nlohmann::json rescued = GetJson("/api/ReadMsg");
  ExpectSuccess(rescued, "0x90 0x1", "操作成功||相片解码解码正确");
  ExpectPortraitJpeg(rescued);

  // Now both calls fail. A third attempt would succeed and give a portrait, so this also shows
  // that the fallback is tried once. The card's text is answered all the same.
  ASSERT_EQ(Sim({"fail", "GetBmp", "-1", "--times", "2"}), 0);
  nlohmann::json failed = GetJson("/api/ReadMsg");
  ExpectSuccess(failed, "0x90 0x-1", "操作成功||相片解码错误");
  EXPECT_EQ(failed.value("photobase64", "?"), "");
  EXPECT_EQ(failed.value("name", "?"), "林晓岚");
}

TEST_F(CardReadingTest, WaitingReadTakesACardPlacedLater) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  auto read = std::async(std::launch::async, [&] {
    HttpOptions options;
    // Longer than the 30 seconds the service may wait, so the client does not give up first.
    options.timeout_ms = 60000;
    return Request(svc_.http_port(), "GET", "/api/ReadMsg?waitTime=30", {}, options);
  });
  // Let it fail a few attempts first.
  for (int i = 0; i < 500 && CountCalls(SimLog(), "SDT_ReadBaseMsg") < 3; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  // The loop above ends after 500 polls of 20 ms at the latest, so this tells three seen attempts
  // from polling that ran out.
  ASSERT_GE(CountCalls(SimLog(), "SDT_ReadBaseMsg"), 3u);
  ASSERT_NO_FATAL_FAILURE(PlaceCard(Resident().fixture));

  HttpResult result = read.get();
  ASSERT_TRUE(result.ok) << result.error;
  nlohmann::json answer = nlohmann::json::parse(result.body, nullptr, false);
  ExpectSuccess(answer, "0x90 0x1", "操作成功||相片解码解码正确");
  EXPECT_EQ(answer.value("cardno", "?"), "990101199004120023");
  // Every attempt closed the port it opened.
  std::string log = SimLog();
  // How many attempts ran depends on timing, so the two counts are compared with each other and
  // not with a number.
  EXPECT_EQ(CountCalls(log, "SDT_OpenPort"), CountCalls(log, "SDT_ClosePort")) << log;
}

TEST_F(CardReadingTest, WhileAReadWaitsOthersAreBusyOrWaitForIt) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  auto read = std::async(std::launch::async, [&] { return GetJson("/api/ReadMsg?waitTime=3"); });
  // Once a read call is in the log, the waiting request holds the reader lock, and the requests
  // below are sure to meet it. Without this, one of them could take the lock first.
  for (int i = 0; i < 500 && CountCalls(SimLog(), "SDT_ReadBaseMsg") == 0; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  // SetPort waits for the lock instead of trying it, so it needs a thread of its own while the
  // test goes on.
  auto set_port = std::async(std::launch::async, [&] { return GetJson("/api/SetPort?port=1002"); });

  for (const char* path : {"/api/ReadMsg", "/api/ReadMsg?cardImg=1", "/api/GetSAMID",
                           "/api/GetIDSerialNo", "/api/GetSAMStatus"}) {
    // These routes only try the lock, so they answer busy at once, well within the 3 seconds of
    // the waiting read.
    nlohmann::json busy = GetJson(path);
    EXPECT_EQ(busy, nlohmann::json::parse(
                        R"({"code":"-6","retcode":"0xFA","retmsg":"读卡中，请稍后重试","errmsg":""})"))
        << path;
  }
  // The lock-free endpoints answer meanwhile.
  nlohmann::json notice = GetJson("/api/GetImage");
  EXPECT_EQ(notice, nlohmann::json::parse(
                        R"({"retcode":"此接口已弃用，请使用/api/ReadMsg?cardImg=1来获取图像",
                            "frontImg":"","backImg":""})"));
  EXPECT_EQ(GetJson("/api/Version").value("retmsg", "?"), "v3.3.4");
  // Still unanswered after all the requests above and another 200 ms.
  EXPECT_EQ(set_port.wait_for(200ms), std::future_status::timeout) << "SetPort did not wait";

  // The read runs out of time with the last attempt's failure; only then
  // does the port change.
  ExpectFailure(read.get(), "-1", "0x41", "读居民身份证操作失败");
  EXPECT_EQ(set_port.get().value("retmsg", "?"), "操作成功端口设置为:1002");
  std::string log = SimLog();
  // This relies on SetPort making no logged call with its port, so a "port=1002" in the log could
  // come only from the read.
  EXPECT_EQ(log.find("port=1002"), std::string::npos) << "the read used the new port";
}

// The threads of a process, from /proc: 0 when it cannot be read.
int ThreadCount(int64_t pid) {
  std::string status;
  platform::Env::Default()->ReadFile("/proc/" + std::to_string(pid) + "/status", &status);
  size_t at = status.find("\nThreads:");
  // The leading line break ties the match to the start of a line. The searched text is 9
  // characters long, and atoi skips the tab after it: "\nThreads:\t12" gives 12.
  return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 9);
}

TEST_F(CardReadingTest, RequestsQueuedOnTheReaderHoldNoThreadEach) {
  ASSERT_NO_FATAL_FAILURE(StartService());
  // Taken before any request, as the baseline for the count under load.
  const int idle_threads = ThreadCount(svc_.pid());
  ASSERT_GT(idle_threads, 0);
  auto read = std::async(std::launch::async, [&] { return GetJson("/api/ReadMsg?waitTime=3"); });
  for (int i = 0; i < 500 && CountCalls(SimLog(), "SDT_ReadBaseMsg") == 0; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  constexpr int kQueued = 200;
  std::vector<std::future<HttpResult>> queued;
  for (int i = 0; i < kQueued; ++i) {
    // The threads started here belong to the test process; ThreadCount looks at the service's
    // process alone.
    queued.push_back(std::async(std::launch::async, [&] { return Get("/api/SetPort?port=1001"); }));
  }
  // It has to end well before the 3-second read does, or the queue would already be draining when
  // the threads are counted.
  std::this_thread::sleep_for(500ms);  // every request has come in and waits
  const int waiting_threads = ThreadCount(svc_.pid());
  // At most the worker pool's bound (64) above idle, whatever the queue.
  EXPECT_LE(waiting_threads, idle_threads + 64);
  // One thread a request would mean at least 200, so this fails for such a design whatever the
  // baseline was.
  EXPECT_LT(waiting_threads, kQueued);

  read.get();
  int answered = 0;
  for (auto& f : queued) {
    HttpResult r = f.get();
    // The comparison yields 0 or 1, so the sum counts complete answers.
    answered += r.ok && r.body.find("操作成功端口设置为:1001") != std::string::npos;
  }
  // Waiting in the queue must not cost a request its answer.
  EXPECT_EQ(answered, kQueued);
}

TEST_F(CardReadingTest, GetImageAnswersInEveryForm) {
  ASSERT_NO_FATAL_FAILURE(StartService(""));
  // With a callback name the same JSON is wrapped in a call, cb(...);, and sent as script instead
  // of JSON.
  HttpResult jsonp = Get("/api/GetImage?callback=cb");
  EXPECT_EQ(jsonp.Header("Content-Type"), "application/javascript; charset=utf-8");
  EXPECT_EQ(jsonp.body,
            "cb({\"retcode\":\"此接口已弃用，请使用/api/ReadMsg?cardImg=1来获取图像\","
            "\"frontImg\":\"\",\"backImg\":\"\"});");
  EXPECT_EQ(jsonp.Header("Access-Control-Allow-Origin"), "*");
}

// A library function the service needs but cannot resolve reaches the
// answer through its not-loaded code.
TEST_F(CardReadingTest, MissingLibraryFunctionsReachTheAnswer) {
  struct Case {
    const char* library;
    const char* function;
    const char* retcode;
    const char* retmsg;
    bool read_fails;
  };
  const Case cases[] = {
      {"sdtapi.dll", "SDT_ReadBaseMsg", "0x271c", "加载 SDT_ReadBaseMsg 函数失败", true},
      {"WltRS.dll", "GetBmp", "0x90 0x2af9", "操作成功||加载 GetBmp 函数失败", false},
  };
  // The card is placed once, before the first service starts, and stays for both cases.
  ASSERT_NO_FATAL_FAILURE(PlaceCard(Resident().fixture));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // A new copy for each case, so that one function is missing at a time.
    InstallCopy copy;
    ASSERT_NO_FATAL_FAILURE(copy.Make(c.library, c.function));
    svc_.UseInstallDir(copy.path());
    ASSERT_NO_FATAL_FAILURE(StartService());
    nlohmann::json answer = GetJson("/api/ReadMsg");
    // Without the read function there is no record to answer. Without the decoder only the
    // portrait is lost: code stays "0" and the second half of retcode carries the reason.
    if (c.read_fails) {
      ExpectFailure(answer, "-1", c.retcode, c.retmsg);
    } else {
      ExpectSuccess(answer, c.retcode, c.retmsg);
      EXPECT_EQ(answer.value("photobase64", "?"), "");
    }
    // Stopped within the round, so that the next StartService runs from the next copy.
    svc_.Stop();
  }
}

}  // namespace
}  // namespace pelquin::testing
