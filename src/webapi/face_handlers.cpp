/*
 * Answers the two face requests by sending one command line to the face program and wrapping its
 * result in a FaceMatchRet. Both handlers make sure the app data folder exists, run the command
 * under the reader hold, and then collect the cam.jpg left in that folder. Matching first finds
 * the reference photo in the query or body and puts it in photo.jpg for the program to read.
 */
#include "webapi/face_handlers.h"

#include "codec/base64.h"
#include "face/face_program.h"
#include "service/app_paths.h"
#include "webapi/answer_forms.h"
#include "webapi/face_request.h"
#include "webapi/integer_param.h"

namespace pelquin::webapi {

namespace {

// Used when the caller's threshold is missing, is no integer or lies outside 1 to 100.
constexpr int64_t kDefaultThreshold = 70;

std::string TextOr(const std::string& text, const char* fallback) {
  return text.empty() ? fallback : text;
}

std::string FolderFile(const char* name) { return service::getAppDataPath() + "/" + name; }

// cam.jpg, when the program left one: its bytes as base64, and it is gone.
std::string TakeCameraPicture() {
  // The file is removed once read, so a later call that produces no picture cannot return this
  // one; with no file the answer's CamImg is empty.
  platform::Env* env = platform::Env::Default();
  const std::string path = FolderFile("cam.jpg");
  std::string bytes;
  if (!env->ReadFile(path, &bytes).ok()) return "";
  env->RemoveFile(path);
  return codec::Base64Encode(bytes);
}

// CamImg stays empty here; the handlers fill it from the folder after the command has run.
FaceMatchRet ToAnswer(const face::FaceResult& result) {
  FaceMatchRet answer;
  answer.RetCode = result.RetCode;
  answer.RetMssage = result.RetMssage;
  answer.Score = result.Score;
  return answer;
}

}  // namespace

void QorMatchFace(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  auto threshold = ParseSignedInteger(c.QueryParam("threshold"), 10, INT64_MIN, INT64_MAX);
  face::FaceSettings settings;
  // Both ends are accepted: "1" and "100" are kept, while "0", "101" and "abc" all become "70".
  settings.threshold =
      std::to_string(threshold && *threshold >= 1 && *threshold <= 100 ? *threshold : kDefaultThreshold);
  settings.detect_count = TextOr(c.QueryParam("detect_count"), "3");
  settings.whole_image = TextOr(c.QueryParam("whole_image"), "true");
  settings.voice = TextOr(c.QueryParam("voice"), "true");

  // A "+" of base64 in a query arrives as a blank.
  std::string photo = c.QueryParam("image");
  for (char& ch : photo) {
    if (ch == ' ') ch = '+';
  }
  // A photo in the query wins, and the body is then not looked at. An empty body goes to the
  // document branch even under a form type, and is refused there.
  if (photo.empty() && c.request().method == "POST") {
    const std::string type = c.request().Header("Content-Type");
    std::optional<FaceMatchReq> bound;
    if (!c.request().body.empty() && IsFormContentType(type)) {
      if (c.FormBodyReadable()) bound = FaceMatchReq{c.TakeFormValue("image")};
    } else {
      bound = FaceRequestFromDocument(type, c.request().body);
    }
    // Refused before any file is written or the program is called. A JSON body whose image is null
    // does not end here, as it binds to an empty photo.
    if (!bound) {
      FaceMatchRet answer;
      answer.RetCode = "-100";
      answer.RetMssage = "传入照片数据错误，支持bmp和jpg格式的Base64编码照片";
      returnWebCall(params, answer, c);
      return;
    }
    photo = std::move(bound->Img);
  }

  platform::Env* env = platform::Env::Default();
  service::createFile(service::getAppDataDirectory());
  const std::string photo_path = FolderFile("photo.jpg");
  env->WriteFile(photo_path, codec::Base64DecodePrefix(photo), platform::FileAccess::kEveryone);
  // The command is the photo's path on a line of its own, so photo.jpg must be written before this
  // call and may be removed only after it.
  FaceMatchRet answer =
      ToAnswer(face::execFaceDemoCommand(hold, photo_path + "\r\n", settings, photo_path));
  answer.CamImg = TakeCameraPicture();
  env->RemoveFile(photo_path);
  returnWebCall(params, answer, c);
}

void QorTakePhoto(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  face::FaceSettings settings;
  // Threshold and detect_count come from the current launch settings, not from the query; the
  // caller chooses only whole_image and voice.
  const face::FaceSettings current = face::CurrentLaunchSettings(hold);
  settings.threshold = current.threshold;
  settings.detect_count = current.detect_count;
  settings.whole_image = TextOr(c.QueryParam("whole_image"), "true");
  settings.voice = TextOr(c.QueryParam("voice"), "true");
  service::createFile(service::getAppDataDirectory());
  // Only the exact text "true", also the default, asks for the whole picture; "TRUE" or "1" gives
  // "photoface".
  const std::string command = settings.whole_image == "true" ? "photo\r\n" : "photoface\r\n";
  FaceMatchRet answer =
      ToAnswer(face::execFaceDemoCommand(hold, command, settings, FolderFile("photo.jpg")));
  answer.CamImg = TakeCameraPicture();
  returnWebCall(params, answer, c);
}

}  // namespace pelquin::webapi
