// The result envelope that most endpoints answer with, and the busy answer.
#pragma once

#include <string>

#include "webapi/json_writer.h"

namespace pelquin::webapi {

struct RetMsg {
  std::string Code;
  std::string RetCode;
  std::string RetMssage;
  std::string ErrMsg;

  JsonFields Fields() const {
    return {{"code", Code}, {"retcode", RetCode}, {"retmsg", RetMssage}, {"errmsg", ErrMsg}};
  }
};

// Same shape; the card-reading endpoint's error answers and every busy answer.
struct RetCardMsg : RetMsg {};

inline RetCardMsg BusyAnswer() {
  RetCardMsg busy;
  busy.Code = "-6";
  busy.RetCode = "0xFA";
  busy.RetMssage = "读卡中，请稍后重试";
  return busy;
}

}  // namespace pelquin::webapi
