#include "webapi/face_request.h"

#include <gtest/gtest.h>

namespace pelquin::webapi {
namespace {

const char kMultipart[] = "multipart/form-data; boundary=b0undary";

std::string MultipartBody(const std::string& name, const std::string& value) {
  return "--b0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
         "\r\n--b0undary--\r\n";
}

TEST(FaceRequest, EachBodyTypeGivesItsImage) {
  const struct {
    const char* name;
    std::string type;
    std::string body;
    std::string image;
  } cases[] = {
      {"JSON", "application/json; charset=utf-8", R"({"image": "ab+/"})", "ab+/"},
      {"XML", "application/xml", "<FaceMatchReq><image>ab+/</image></FaceMatchReq>", "ab+/"},
      {"form", "application/x-www-form-urlencoded", "voice=x&image=ab%2B%2F&image=second", "ab+/"},
      {"a form's blank", "application/x-www-form-urlencoded", "image=a+b", "a b"},
      {"multipart", kMultipart, MultipartBody("image", "ab+/"), "ab+/"},
      // Bodies that parse without an image: an empty photo.
      {"JSON without image", "application/json", R"({"other": 1})", ""},
      {"form without image", "application/x-www-form-urlencoded", "other=1", ""},
      {"multipart without image", kMultipart, MultipartBody("other", "1"), ""},
  };
  for (const auto& c : cases) {
    std::optional<FaceMatchReq> request = FaceRequestFromBody(c.type, c.body);
    ASSERT_TRUE(request) << c.name;
    EXPECT_EQ(request->Img, c.image) << c.name;
  }
}

TEST(FaceRequest, BodiesThatDoNotParseGiveNothing) {
  const struct {
    const char* name;
    std::string type;
    std::string body;
  } cases[] = {
      {"an empty body", "application/json", ""},
      {"another type", "text/plain", "image=abc"},
      {"no type", "", "image=abc"},
      {"JSON that does not parse", "application/json", R"({"image": )"},
      {"JSON that is no object", "application/json", "[1]"},
      {"an image that is no text", "application/json", R"({"image": 5})"},
      {"XML that does not parse", "application/xml", "<a><image>"},
      {"a bad escape in the image", "application/x-www-form-urlencoded", "image=%zz"},
      {"a bad escape elsewhere", "application/x-www-form-urlencoded", "image=abc&x=%4"},
      {"a multipart type without boundary", "multipart/form-data", MultipartBody("image", "abc")},
      {"a multipart body that is no form", kMultipart, "image=abc"},
      {"a multipart body cut short", kMultipart,
       "--b0undary\r\nContent-Disposition: form-data; name=\"image\"\r\n\r\nabc"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(FaceRequestFromBody(c.type, c.body)) << c.name;
  }
}

}  // namespace
}  // namespace pelquin::webapi
