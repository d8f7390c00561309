// Face match and camera photo through the real service and the stand-in
// face program: its start arguments and restarts, the request forms, the
// reply's meaning, failures of the program, cam.jpg, and a card holder
// matched against the camera.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "codec/base64.h"
#include "support/install_copy.h"
#include "support/reader_service_test.h"

namespace pelquin::testing {
namespace {

using nlohmann::json;

const char kHolder[] = R"({"CardType": "0", "name": "林晓岚", "sex": "女", "nation": "汉",
  "born": "19900412", "address": "虚构省示例市青石区梧桐路88号", "cardno": "990101199004120023",
  "police": "示例市公安局青石分局", "userlifeb": "20200101", "userlifee": "20400101",
  "portrait": {"hair": "#2b1d14", "hairStyle": "long", "faceWidth": 28, "faceHeight": 37}})";
const char kSomebodyElse[] = R"({"CardType": "0", "name": "陈志明", "sex": "男", "nation": "汉",
  "born": "19850720", "address": "虚构省示例市海湾区滨海大道1号", "cardno": "990101198507200011",
  "police": "示例市公安局", "userlifeb": "20210301", "userlifee": "20260301",
  "portrait": {"hairStyle": "none", "faceWidth": 32, "mouthWidth": 18, "shirt": "#404040",
               "glasses": true, "eyeGap": 24}})";


class FaceTest : public ReaderServiceTest {
 protected:
  void SetUp() override {
    ReaderServiceTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  }

  // The portrait (JPEG) of a card laid on the reader, as /api/ReadMsg gives it.
  std::string Portrait(const char* fixture) {
    PlaceCard(fixture);
    json card = GetJson("/api/ReadMsg");
    EXPECT_EQ(card["code"], "0") << card.dump();
    return card.value("photobase64", "");
  }

  // The camera shows the picture whose base64 is `picture`.
  void ShowOnCamera(const std::string& picture) {
    std::string bytes;
    ASSERT_TRUE(codec::Base64Decode(picture, &bytes));
    const std::string path = env_->JoinPath(files_.path(), "camera.jpg");
    ASSERT_TRUE(env_->WriteFile(path, bytes, platform::FileAccess::kEveryone).ok());
    ASSERT_EQ(Sim({"camera", "show", path}), 0);
  }

  json Post(const std::string& target, const std::string& type, const std::string& body) {
    HttpResult r = SendRaw(svc_.http_port(), "POST " + target +
                                                 " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                                 "Content-Type: " + type + "\r\nContent-Length: " +
                                                 std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }

  // The start lines of the face program in the stand-ins' log.
  std::vector<std::string> Starts() {
    std::vector<std::string> starts;
    std::string log = SimLog();
    for (size_t at = log.find("AIFaceDemo started"); at != std::string::npos;
         at = log.find("AIFaceDemo started", at + 1)) {
      starts.push_back(log.substr(at, log.find('\n', at) - at));
    }
    return starts;
  }

  std::string DataFile(const char* name) { return env_->JoinPath(svc_.DataFolder(), name); }
};

TEST_F(FaceTest, ThresholdRulesAndRestartsOnlyWhenTheSettingsChange) {
  const std::string photo = Portrait(kHolder);
  ShowOnCamera(photo);
  const std::string image = "&image=" + FormEscape(photo);
  // Every other request changes the threshold, so each starts the program anew.
  const struct {
    const char* given;
    const char* used;
  } cases[] = {{"100", "100"}, {"0", "70"},   {"100", "100"}, {"101", "70"},
               {"100", "100"}, {"abc", "70"}, {"100", "100"}, {"%2050", "70"},
               {"100", "100"}, {"5e1", "70"}};
  for (const auto& c : cases) {
    ClearSimLog();
    json answer = GetJson(std::string("/api/FaceMatch?threshold=") + c.given + image);
    EXPECT_EQ(answer["retcode"], "0") << c.given << ": " << answer.dump();
    std::vector<std::string> starts = Starts();
    ASSERT_EQ(starts.size(), 1u) << c.given;
    EXPECT_NE(starts[0].find(std::string(" threshold=") + c.used + " "), std::string::npos)
        << starts[0];
    EXPECT_NE(starts[0].find(" path=" + svc_.DataFolder() + "/photo.jpg auto_detect=true "),
              std::string::npos)
        << starts[0];
  }

  // Two requests with the same settings share one program; voice=false restarts it.
  ClearSimLog();
  EXPECT_EQ(GetJson("/api/FaceMatch?threshold=abc" + image)["retcode"], "0");
  EXPECT_EQ(GetJson("/api/FaceMatch?threshold=abc" + image)["retcode"], "0");
  EXPECT_TRUE(Starts().empty());
  EXPECT_EQ(GetJson("/api/FaceMatch?voice=false" + image)["retcode"], "0");
  std::vector<std::string> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].substr(starts[0].size() - 12), " voice=false");
}

TEST_F(FaceTest, TakePhotoSendsPhotoOrPhotoFaceAndGivesTheCameraPicture) {
  const std::string photo = Portrait(kHolder);
  ShowOnCamera(photo);
  ClearSimLog();
  json whole = GetJson("/api/takePhoto");
  EXPECT_EQ(whole["retcode"], "0");
  EXPECT_EQ(whole["retmsg"], "拍照成功");
  EXPECT_EQ(whole["CamImg"], photo) << "the camera's picture, as base64";
  EXPECT_NE(SimLog().find("AIFaceDemo request=photo -> "), std::string::npos) << SimLog();
  EXPECT_FALSE(env_->PathExists(DataFile("cam.jpg"), nullptr)) << "cam.jpg was left behind";

  ClearSimLog();
  json face_only = GetJson("/api/takePhoto?whole_image=false");
  EXPECT_EQ(face_only["retcode"], "0");
  const std::string log = SimLog();
  EXPECT_NE(log.find("AIFaceDemo request=photoface -> "), std::string::npos) << log;
  ASSERT_EQ(Starts().size(), 1u) << "whole_image changed: a new program";
  EXPECT_NE(Starts()[0].find(" whole_image=false "), std::string::npos);

  ASSERT_EQ(Sim({"camera", "none"}), 0);
  json no_camera = GetJson("/api/takePhoto");
  EXPECT_EQ(no_camera["retcode"], "-1");
  EXPECT_EQ(no_camera["retmsg"], "无摄像头");
  EXPECT_EQ(no_camera["CamImg"], "");
}

TEST_F(FaceTest, RequestFormsAndBadBodies) {
  const std::string photo = Portrait(kHolder);
  ShowOnCamera(photo);
  // A "+" of the base64 text that arrived as a blank in the query counts as "+".
  std::string blanks = photo;
  for (char& ch : blanks) {
    if (ch == '+') ch = ' ';
  }
  ASSERT_NE(blanks, photo) << "the portrait's base64 holds no \"+\"";
  EXPECT_EQ(GetJson("/api/FaceMatch?image=" + FormEscape(blanks))["Score"], "100");

  const struct {
    const char* name;
    std::string type;
    std::string body;
  } good[] = {
      {"JSON", "application/json", R"({"image": ")" + photo + R"("})"},
      {"JSON of a C# class", "application/json", R"({"Image": ")" + photo + R"("})"},
      {"XML", "application/xml", "<FaceMatchReq><image>" + photo + "</image></FaceMatchReq>"},
      {"XML of a C# class", "application/xml",
       "<FaceMatchReq><Image>" + photo + "</Image></FaceMatchReq>"},
      {"form", "application/x-www-form-urlencoded", "image=" + FormEscape(photo)},
      {"multipart", "multipart/form-data; boundary=b0undary",
       "--b0undary\r\nContent-Disposition: form-data; name=\"image\"\r\n\r\n" + photo +
           "\r\n--b0undary--\r\n"},
  };
  for (const auto& g : good) {
    json answer = Post("/api/FaceMatch", g.type, g.body);
    EXPECT_EQ(answer["retcode"], "0") << g.name << ": " << answer.dump();
    EXPECT_EQ(answer["Score"], "100") << g.name;
  }

  ClearSimLog();
  const struct {
    const char* name;
    std::string type;
    std::string body;
  } bad[] = {
      {"an empty body", "application/json", ""},
      {"another content type", "text/plain", photo},
      {"JSON that does not parse", "application/json", R"({"image": )"},
      {"an image that is not a text", "application/json", R"({"image": 5})"},
      {"XML that does not parse", "application/xml", "<a><image>"},
      {"a multipart body that is no form", "multipart/form-data; boundary=b0undary",
       "image=" + FormEscape(photo)},
      {"multipart without a boundary", "multipart/form-data",
       "--b0undary\r\nContent-Disposition: form-data; name=\"image\"\r\n\r\n" + photo +
           "\r\n--b0undary--\r\n"},
      {"a form with a bad escape", "application/x-www-form-urlencoded", "image=%zz"},
  };
  for (const auto& b : bad) {
    json answer = Post("/api/FaceMatch", b.type, b.body);
    EXPECT_EQ(answer["retcode"], "-100") << b.name;
    EXPECT_EQ(answer["retmsg"], "传入照片数据错误，支持bmp和jpg格式的Base64编码照片") << b.name;
    EXPECT_EQ(answer["Score"], "") << b.name;
    EXPECT_EQ(answer["CamImg"], "") << b.name;
  }
  EXPECT_EQ(SimLog().find("AIFaceDemo"), std::string::npos) << "the program was asked";

  // Text that is not base64 reaches the program as an empty photo: no match.
  json garbage = GetJson("/api/FaceMatch?image=" + FormEscape("not*base64!"));
  EXPECT_EQ(garbage["retcode"], "-1");
  // So does a photo, or a body, that a client's serialiser wrote as null.
  for (const char* body : {R"({"image": null})", "null"}) {
    json empty = Post("/api/FaceMatch", "application/json", body);
    EXPECT_EQ(empty["retcode"], garbage["retcode"]) << body;
    EXPECT_EQ(empty["retmsg"], garbage["retmsg"]) << body;
  }
  EXPECT_FALSE(env_->PathExists(DataFile("photo.jpg"), nullptr)) << "photo.jpg was left behind";
}

TEST_F(FaceTest, TheCardHolderMatchesTheCameraAndSomebodyElseDoesNot) {
  const std::string holder = Portrait(kHolder);
  const std::string other = Portrait(kSomebodyElse);
  ASSERT_NE(holder, other);
  ShowOnCamera(holder);
  json same = Post("/api/FaceMatch", "application/json", R"({"image": ")" + holder + R"("})");
  EXPECT_EQ(same["retcode"], "0");
  EXPECT_EQ(same["retmsg"], "比对成功");
  EXPECT_EQ(same["CamImg"], holder);
  EXPECT_FALSE(env_->PathExists(DataFile("cam.jpg"), nullptr));

  json different = Post("/api/FaceMatch", "application/json", R"({"image": ")" + other + R"("})");
  EXPECT_EQ(different["retcode"], "-1");
  EXPECT_EQ(different["retmsg"], "比对失败");
  EXPECT_LT(std::stoi(different["Score"].get<std::string>()), 70) << different["Score"];
}

TEST_F(FaceTest, AProgramThatFailsIsForgottenAndStartedAgain) {
  const std::string photo = Portrait(kHolder);
  ShowOnCamera(photo);
  const std::string match = "/api/FaceMatch?image=" + FormEscape(photo);
  ASSERT_EQ(GetJson(match)["retcode"], "0");
  for (const char* failure : {"1", "3"}) {  // exits before replying; a line without ":"
    SCOPED_TRACE(failure);
    ASSERT_EQ(Sim({"fail", "AIFaceDemo", failure, "--times", "1"}), 0);
    ClearSimLog();
    json failed = GetJson(match);
    EXPECT_EQ(failed["retcode"], "-4");
    EXPECT_EQ(failed["retmsg"], "error");
    EXPECT_TRUE(Starts().empty());
    json next = GetJson(match);
    EXPECT_EQ(next["retcode"], "0");
    EXPECT_EQ(Starts().size(), 1u) << "a fresh program for the next request";
  }
}

// No face program beside the service: the start fails, the answer is that
// of a failed exchange and the log tells what was started and why it
// failed; once the program is there, the next request starts it.
class FaceProgramStartTest : public ReaderServiceTest {};

TEST_F(FaceProgramStartTest, AProgramThatCannotStartIsReported) {
  InstallCopy copy;  // the service and its libraries, without AIFaceDemo/
  ASSERT_NO_FATAL_FAILURE(copy.Make("", ""));
  svc_.UseInstallDir(copy.path());
  ASSERT_NO_FATAL_FAILURE(StartService());
  ClearSimLog();
  json failed = GetJson("/api/takePhoto");
  EXPECT_EQ(failed["retcode"], "-4");
  EXPECT_EQ(failed["retmsg"], "error");
  EXPECT_TRUE(svc_.WaitForLog("cmd.Args=./AIFaceDemo/AIFaceDemo path=")) << svc_.StderrText();
  EXPECT_TRUE(svc_.WaitForLog("./AIFaceDemo/AIFaceDemo: No such file or directory"))
      << svc_.StderrText();
  EXPECT_EQ(SimLog().find("AIFaceDemo"), std::string::npos);

  const std::string folder = env_->JoinPath(copy.path(), "AIFaceDemo");
  ASSERT_TRUE(env_->CreateFolders(folder).ok());
  std::string program;
  ASSERT_TRUE(env_->ReadFile(env_->JoinPath(InstallDir(), "AIFaceDemo/AIFaceDemo"), &program).ok());
  ASSERT_TRUE(env_->WriteFile(env_->JoinPath(folder, "AIFaceDemo"), program,
                              platform::FileAccess::kExecutable)
                  .ok());
  json started = GetJson("/api/takePhoto");
  EXPECT_EQ(started["retcode"], "-1");
  EXPECT_EQ(started["retmsg"], "无摄像头") << "the program answered: " << started.dump();
  EXPECT_NE(SimLog().find("AIFaceDemo started"), std::string::npos);
  EXPECT_EQ(svc_.Stop(), 0);
  env_->RemoveFile(env_->JoinPath(folder, "AIFaceDemo"));
}

TEST_F(FaceTest, AProgramThatNeverRepliesIsKilledAfterTheBound) {
  const std::string photo = Portrait(kHolder);
  ShowOnCamera(photo);
  ASSERT_EQ(Sim({"fail", "AIFaceDemo", "2", "--times", "1"}), 0);
  HttpOptions patient;
  patient.timeout_ms = 60000;  // the bound is 30 s
  HttpResult reply = Request(svc_.http_port(), "GET", "/api/FaceMatch?image=" + FormEscape(photo),
                             {}, patient);
  ASSERT_TRUE(reply.ok) << reply.error;
  json hung = json::parse(reply.body, nullptr, false);
  EXPECT_EQ(hung["retcode"], "-4");
  EXPECT_EQ(hung["retmsg"], "error");
  EXPECT_TRUE(svc_.WaitForLog("no reply within 30 s")) << svc_.StderrText();
  EXPECT_EQ(GetJson("/api/FaceMatch?image=" + FormEscape(photo))["retcode"], "0");
}

// How many processes of the face program's name run.
size_t FacePrograms() {
  std::vector<platform::ProcessInfo> processes;
  EXPECT_TRUE(platform::Env::Default()->ListProcesses(&processes).ok());
  size_t n = 0;
  for (const platform::ProcessInfo& p : processes) n += p.name.find("AIFaceDemo") == 0 ? 1 : 0;
  return n;
}

// A late second reply of an earlier exchange is never the next person's
// verdict: the output is out of step, and a fresh program answers.
TEST_F(FaceTest, ALateExtraReplyIsNotTheNextRequestsVerdict) {
  const std::string holder = Portrait(kHolder);
  const std::string other = Portrait(kSomebodyElse);
  ShowOnCamera(holder);
  ASSERT_EQ(Sim({"fail", "AIFaceDemo", "4", "--times", "1"}), 0);
  json first = GetJson("/api/FaceMatch?image=" + FormEscape(holder));
  EXPECT_EQ(first["retmsg"], "比对失败") << first.dump();
  EXPECT_EQ(first["Score"], "12") << first.dump();
  // The stray "比对成功 99" has come by now.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  ClearSimLog();
  json second = GetJson("/api/FaceMatch?image=" + FormEscape(other));
  EXPECT_EQ(second["retcode"], "-1") << second.dump();
  EXPECT_EQ(second["retmsg"], "比对失败") << second.dump();
  EXPECT_NE(second["Score"], "99") << second.dump();
  EXPECT_EQ(Starts().size(), 1u) << "a fresh program for the request";
  EXPECT_TRUE(svc_.WaitForLog("人脸程序输出了多余的内容")) << svc_.StderrText();
}

// Replies that do not fit: a helper that keeps the output open after the
// program ends, an endless line. Each ends the exchange with "-4" within
// the bound, ends the program with its helpers, and the next request works.
TEST_F(FaceTest, RepliesThatDoNotFitEndTheProgramAndItsHelpers) {
  const std::string photo = Portrait(kHolder);
  ShowOnCamera(photo);
  struct Case {
    const char* failure;
    const char* logged;
  };
  for (const Case& c : {Case{"5", "no reply within 30 s"},
                        Case{"6", "reply line longer than 4096 bytes"}}) {
    SCOPED_TRACE(c.failure);
    ASSERT_EQ(Sim({"fail", "AIFaceDemo", c.failure, "--times", "1"}), 0);
    HttpOptions patient;
    patient.timeout_ms = 90000;  // the bound is 30 s
    HttpResult reply = Request(svc_.http_port(), "GET",
                               "/api/FaceMatch?image=" + FormEscape(photo), {}, patient);
    ASSERT_TRUE(reply.ok) << reply.error;
    json failed = json::parse(reply.body, nullptr, false);
    EXPECT_EQ(failed["retcode"], "-4");
    EXPECT_EQ(failed["retmsg"], "error");
    EXPECT_TRUE(svc_.WaitForLog(c.logged)) << svc_.StderrText();
    // A killed helper belongs to the system's first process, which reaps it
    // in its own time.
    for (int i = 0; i < 250 && FacePrograms() != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(FacePrograms(), 0u) << "the program or its helper still runs";
    EXPECT_EQ(GetJson("/api/FaceMatch?image=" + FormEscape(photo))["retcode"], "0");
  }
}

// What the program writes is GBK; what reaches the log is UTF-8. Random
// bytes are no verdict.
TEST_F(FaceTest, TheProgramsTextIsConvertedForTheLogAndGarbageIsNoVerdict) {
  const std::string photo = Portrait(kHolder);
  ShowOnCamera(photo);
  ASSERT_EQ(Sim({"fail", "AIFaceDemo", "3", "--times", "1"}), 0);
  EXPECT_EQ(GetJson("/api/FaceMatch?image=" + FormEscape(photo))["retcode"], "-4");
  EXPECT_TRUE(svc_.WaitForLog("reply line without \":\": detect_stat 比对成功"))
      << svc_.StderrText();

  ASSERT_EQ(Sim({"misbehave", "AIFaceDemo", "garbage"}), 0);
  for (int i = 0; i < 5; ++i) {
    json answer = GetJson("/api/FaceMatch?image=" + FormEscape(photo));
    EXPECT_NE(answer["retcode"], "0") << answer.dump();
  }
  ASSERT_EQ(Sim({"misbehave", "clear"}), 0);
  EXPECT_EQ(GetJson("/api/FaceMatch?image=" + FormEscape(photo))["retcode"], "0");
}

}  // namespace
}  // namespace pelquin::testing
