// The five M1 card endpoints: reset (with an optional wait for a card),
// key authentication, block read, block write and halt. Each request makes
// one reader call; the caller runs the sequence as separate requests.
#pragma once

#include <string>

#include "webapi/json_writer.h"
#include "device/reader_hold.h"
#include "webapi/request_context.h"
#include "webapi/router.h"

namespace pelquin::webapi {

// The answer of the reset and read endpoints.
struct RetM1Msg {
  std::string Code;
  std::string RetCode;
  std::string RetMssage;
  std::string ErrMsg;
  std::string CardSn1;
  std::string CardSn2;
  std::string Size;
  std::string Data;

  JsonFields Fields() const {
    return {{"code", Code},       {"retcode", RetCode}, {"retmsg", RetMssage}, {"errmsg", ErrMsg},
            {"CardSn1", CardSn1}, {"CardSn2", CardSn2}, {"Size", Size},        {"data", Data}};
  }
};

void M1Reset(RequestContext& c, device::ReaderHold& hold);
void M1AuthenKey(RequestContext& c, device::ReaderHold& hold);
void M1ReadBlock(RequestContext& c, device::ReaderHold& hold);
void M1WriteBlock(RequestContext& c, device::ReaderHold& hold);
void M1Halt(RequestContext& c, device::ReaderHold& hold);

// /api/M1Reset, /api/M1AuthenKey, /api/M1ReadBlock, /api/M1WriteBlock,
// /api/M1Halt: GET, each off the I/O threads under the reader try-lock.
}  // namespace pelquin::webapi
