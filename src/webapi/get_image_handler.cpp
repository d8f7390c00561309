/*
 * Answers a retired call with a fixed notice, in the form its parameters ask for.
 */
#include "webapi/get_image_handler.h"

#include <string>

#include "webapi/answer_forms.h"

namespace pelquin::webapi {

namespace {

struct RetImageMsg {
  std::string RetCode;
  std::string FrontImg;
  std::string BackImg;

  JsonFields Fields() const {
    return {{"retcode", RetCode}, {"frontImg", FrontImg}, {"backImg", BackImg}};
  }
};

}  // namespace

void getImage(RequestContext& c) {
  CallParams params = parseParam(c);
  RetImageMsg notice;
  // The notice stands in retcode itself; both image fields go out empty.
  notice.RetCode = "此接口已弃用，请使用/api/ReadMsg?cardImg=1来获取图像";
  returnWebCall(params, notice, c);
}

}  // namespace pelquin::webapi
