// Reader housekeeping endpoints against the stand-in reader: choosing the
// port, the security module's number and status, the secure card ID.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "support/card_service.h"
#include "support/install_copy.h"

namespace pelquin::testing {
namespace {

// The 16 bytes of a security-module number and the text the service shows.
constexpr const char* kSamHex = "0500010092B73201393000004DE640BB";
constexpr const char* kSamText = "05.01-20101010-0000012345-3141592653";

// Tests compare the whole object, so an extra or missing key fails as well as a wrong value. Key
// order plays no part in that comparison.
nlohmann::json Envelope(const std::string& retcode, const std::string& retmsg,
                        const std::string& errmsg = "") {
  // None of these endpoints sets `code`, success included.
  return {{"code", ""}, {"retcode", retcode}, {"retmsg", retmsg}, {"errmsg", errmsg}};
}

using ReaderAdminTest = ReaderServiceTest;

TEST_F(ReaderAdminTest, WithoutAReaderPort) {
  ASSERT_NO_FATAL_FAILURE(StartService(""));
  // Refusals name the port still in use: none.
  EXPECT_EQ(GetJson("/api/SetPort?port=1017"),
            Envelope("0x01", "打开端口失败/端口号不合法端口设置失败，仍然使用端口:0"));
  // The security-module number is refused without touching a library; the
  // status query fails to open and still asks for the close.
  EXPECT_EQ(GetJson("/api/GetSAMID"), Envelope("0x1", "打开端口失败/端口号不合法", "失败"));
  EXPECT_EQ(GetJson("/api/GetSAMStatus"), Envelope("0x1", "打开端口失败/端口号不合法"));
  EXPECT_EQ(GetJson("/api/GetIDSerialNo"), Envelope("-1", "", "端口暂时不可用"));
  // Read after all the requests, so the absence of "SAMID" holds for each of them. The status
  // query's own "GetSAMStatus" does not contain that text.
  std::string log = SimLog();
  EXPECT_EQ(log.find("SAMID"), std::string::npos) << log;
  EXPECT_NE(log.find("SDT_ClosePort port=0"), std::string::npos) << log;
}

// The cases run in order against one service and build on each other: a refusal must name the port
// of the last accepted case. After port=9999, the refused port=1017 still answers 9999; after
// port=1001, the refusals that follow answer 1001.
TEST_F(ReaderAdminTest, SetPortAcceptsReaderPortsOnly) {
  ASSERT_NO_FATAL_FAILURE(StartService("1001"));

  struct Case {
    const char* query;
    int port;  // 0: refused
  };
  // The odd spellings pin the number parsing. "0016" is decimal 16, "%2B1002" arrives as "+1002"
  // and is accepted, while "-0" and "16x" are refused. 4294967297 is 2^32 + 1: cut to 32 bits it
  // would become 1, which is an accepted port, so its refusal shows that overflow is caught.
  const Case cases[] = {
      {"port=16", 16},      {"port=1001", 1001}, {"port=0", 0},       {"port=1016", 1016},
      {"port=17", 17},      {"port=1000", 1000}, {"port=9999", 9999}, {"port=1017", 0},
      {"port=1001", 1001},
      {"port=9998", 0},     {"port=abc", 0},     {"", 0},             {"port=", 0},
      {"port=0016", 16},    {"port=-0", 0},      {"port=16x", 0},     {"port=1", 1},
      {"port=4294967297", 0}, {"port=-1", 0},    {"port=%2B1002", 1002},
  };
  // Starts at the port given to StartService and follows only accepted cases, as the service's own
  // setting should.
  int current = 1001;
  for (const Case& c : cases) {
    nlohmann::json answer = GetJson(std::string("/api/SetPort?") + c.query);
    if (c.port != 0) {
      current = c.port;
      EXPECT_EQ(answer, Envelope("0x00", "操作成功端口设置为:" + std::to_string(c.port)))
          << c.query;
    } else {
      EXPECT_EQ(answer, Envelope("0x01", "打开端口失败/端口号不合法端口设置失败，仍然使用端口:" +
                                             std::to_string(current)))
          << c.query;
    }
  }
  // Choosing a port opens nothing.
  std::string log = SimLog();
  // Without a prefix the text matches the open function of either library.
  EXPECT_EQ(log.find("OpenPort"), std::string::npos) << log;
}

TEST_F(ReaderAdminTest, SetPortAnswersInEveryForm) {
  ASSERT_NO_FATAL_FAILURE(StartService("1001"));
  HttpResult jsonp = Get("/api/SetPort?port=5&callback=cb");
  EXPECT_EQ(jsonp.Header("Content-Type"), "application/javascript; charset=utf-8");
  // Compared as text, unlike the parsed answers elsewhere: this fixes the key order, the absence
  // of spaces and the closing ");".
  EXPECT_EQ(jsonp.body,
            "cb({\"code\":\"\",\"retcode\":\"0x00\",\"retmsg\":\"操作成功端口设置为:5\","
            "\"errmsg\":\"\"});");
  // Only the headers are checked here; the status texts have a test of their own.
  HttpResult ie = Get("/api/GetSAMStatus?ie=1");
  EXPECT_EQ(ie.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(ie.Header("Access-Control-Allow-Origin"), "*");
}

TEST_F(ReaderAdminTest, SamIdOnEachKindOfPort) {
  ASSERT_EQ(Sim({"sam", "set", kSamHex}), 0);
  ASSERT_NO_FATAL_FAILURE(StartService("1001"));

  struct Case {
    const char* port;
    const char* query;  // the function that asks the module
  };
  // Serial and USB ports ask through the SDT function, 9999 through the Qor one.
  for (const Case& c : {Case{"1001", "SDT_GetSAMID"}, Case{"3", "SDT_GetSAMID"},
                        Case{"9999", "Qor_GetSAMID"}}) {
    SCOPED_TRACE(c.port);
    ASSERT_NO_FATAL_FAILURE(AttachReader(c.port));
    // Cleared after attaching, so that an earlier open or close in the log cannot satisfy the
    // checks below.
    ASSERT_EQ(Sim({"log", "clear"}), 0);
    EXPECT_EQ(GetJson("/api/GetSAMID"), Envelope("0", kSamText));
    std::string log = SimLog();
    EXPECT_NE(log.find(std::string(c.query) + " port=" + c.port), std::string::npos) << log;
    // Leaves out the function's prefix, because the closing library differs between the ports.
    EXPECT_NE(log.find("ClosePort port=" + std::string(c.port)), std::string::npos) << log;
  }

  // The reader went away: the open fails, the port is closed all the same.
  ASSERT_NO_FATAL_FAILURE(AttachReader("1001"));
  ASSERT_EQ(Sim({"reader", "detach"}), 0);
  ASSERT_EQ(Sim({"log", "clear"}), 0);
  EXPECT_EQ(GetJson("/api/GetSAMID"), Envelope("0x1", "打开端口失败/端口号不合法"));
  EXPECT_NE(SimLog().find("SDT_ClosePort port=1001"), std::string::npos);

  // The query itself fails.
  ASSERT_EQ(Sim({"reader", "attach", "1001"}), 0);
  // The injected failure is not cleared afterwards, so a check that needs a working query has to
  // go above this step.
  ASSERT_EQ(Sim({"fail", "SDT_GetSAMID", "0x6"}), 0);
  nlohmann::json failed = GetJson("/api/GetSAMID");
  EXPECT_EQ(failed["retcode"], "0x6");
  EXPECT_EQ(failed["errmsg"], "");
}

TEST_F(ReaderAdminTest, SecureCardIdOnlyOnTheUsbHidReader) {
  ASSERT_NO_FATAL_FAILURE(StartService("1001"));
  // Both ports have a reader attached, yet the answer is the one given with no port at all.
  for (const char* port : {"1001", "7"}) {
    ASSERT_NO_FATAL_FAILURE(AttachReader(port));
    EXPECT_EQ(GetJson("/api/GetIDSerialNo"), Envelope("-1", "", "端口暂时不可用")) << port;
  }
  ASSERT_NO_FATAL_FAILURE(AttachReader("9999"));
  // No card on the reader.
  nlohmann::json none = GetJson("/api/GetIDSerialNo");
  // Checked field by field, leaving errmsg open.
  EXPECT_EQ(none["retcode"], "0x80");
  EXPECT_EQ(none["retmsg"], "寻找居民身份证失败");
  EXPECT_EQ(none["code"], "");

  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  ASSERT_EQ(Sim({"log", "clear"}), 0);
  nlohmann::json answer = GetJson("/api/GetIDSerialNo");
  EXPECT_EQ(answer["code"], "");
  EXPECT_EQ(answer["retcode"], "0");
  EXPECT_EQ(answer["errmsg"], "");
  // regex_match covers the whole text: 16 upper-case hex digits and one trailing space, which is
  // part of the answer and must not be trimmed.
  EXPECT_TRUE(std::regex_match(answer.value("retmsg", ""), std::regex("[0-9A-F]{16} ")))
      << answer.dump();
  EXPECT_NE(SimLog().find("Qor_ClosePort port=9999"), std::string::npos);
}

TEST_F(ReaderAdminTest, SamStatusAnswers0x90WhenInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartService("1001"));
  for (const char* port : {"1001", "9999"}) {
    ASSERT_NO_FATAL_FAILURE(AttachReader(port));
    ASSERT_EQ(Sim({"log", "clear"}), 0);
    EXPECT_EQ(GetJson("/api/GetSAMStatus"), Envelope("0x90", "SAM状态正常")) << port;
    // The USB HID reader is opened through the maker's library, and its
    // module still asked through the standard one.
    EXPECT_NE(SimLog().find(std::string("SDT_GetSAMStatus port=") + port), std::string::npos);
  }
  ASSERT_NO_FATAL_FAILURE(AttachReader("1001"));
  ASSERT_EQ(Sim({"sam", "status", "0x60"}), 0);
  EXPECT_EQ(GetJson("/api/GetSAMStatus"), Envelope("0x60", "SAM_A自检失败，不能接收命令"));
}

TEST_F(ReaderAdminTest, ASerialReaderPastCom16IsFoundAndServed) {
  // USB-to-serial adapters and docks number their ports past COM16.
  ASSERT_NO_FATAL_FAILURE(StartService("20"));
  EXPECT_EQ(GetJson("/api/GetSAMStatus"), Envelope("0x90", "SAM状态正常"));
  ASSERT_NO_FATAL_FAILURE(PlaceCard(DocumentKinds()[0].fixture));
  EXPECT_EQ(GetJson("/api/ReadMsg").value("retcode", "?"), "0x90 0x1");
  // Shows that port 20 itself was opened; the answers alone would also fit a reader served on
  // another port.
  EXPECT_NE(SimLog().find("SDT_OpenPort port=20"), std::string::npos);
  // Searches the service's whole error output, so a refusal of the port at start would fail the
  // test too.
  EXPECT_EQ(svc_.StderrText().find("端口号不合法"), std::string::npos);
}

TEST_F(ReaderAdminTest, MissingLibraryFunctionsReachTheAnswer) {
  struct Case {
    const char* library;
    const char* function;
    const char* port;
    const char* path;
    nlohmann::json answer;
  };
  // The two libraries report a missing function differently: the first answer names the function
  // after its code, the second has only a general text.
  const Case cases[] = {
      {"sdtapi.dll", "SDT_GetSAMStatus", "1001", "/api/GetSAMStatus",
       Envelope("0x2717", "加载 SDT_GetSAMStatus\t函数失败")},
      {"QorIDCardAPI.dll", "Qor_USBHIDGetSecCardID", "9999", "/api/GetIDSerialNo",
       Envelope("0x2ef7", "无法解析的错误")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // A fresh copy for each case, so that the function missing in one is present again in the
    // next.
    InstallCopy copy;
    ASSERT_NO_FATAL_FAILURE(copy.Make(c.library, c.function));
    // Must come before StartService, so that the service starts from the altered copy.
    svc_.UseInstallDir(copy.path());
    ASSERT_NO_FATAL_FAILURE(StartService(c.port));
    EXPECT_EQ(GetJson(c.path), c.answer);
    // Stopped inside the loop: the next round starts the same svc_ again, from another folder, and
    // this copy goes out of scope here.
    svc_.Stop();
  }
}

}  // namespace
}  // namespace pelquin::testing
