// The face endpoints: match a live face with a reference photo, and take a
// camera picture, both through the face program.
#pragma once

#include <string>

#include "webapi/json_writer.h"
#include "device/reader_hold.h"
#include "webapi/request_context.h"
#include "webapi/router.h"

namespace pelquin::webapi {

struct FaceMatchRet {
  std::string RetCode;
  std::string RetMssage;
  std::string Score;
  std::string CamImg;
  JsonFields Fields() const {
    return {{"retcode", RetCode}, {"retmsg", RetMssage}, {"Score", Score}, {"CamImg", CamImg}};
  }
};

void QorMatchFace(RequestContext& c, device::ReaderHold& hold);
void QorTakePhoto(RequestContext& c, device::ReaderHold& hold);

}  // namespace pelquin::webapi
