// The fingerprint endpoints: open the scanner, capture a finger, compare a
// live finger with one or two stored features (1:1), compare a feature with
// a list (1:N), close the scanner.
#pragma once

#include <string>

#include "webapi/json_writer.h"
#include "device/reader_hold.h"
#include "webapi/request_context.h"
#include "webapi/router.h"

namespace pelquin::webapi {

struct FpMsg {
  std::string RetCode;
  std::string RetMssage;
  std::string ErrMsg;
  std::string Score;
  std::string FpBmpImg;
  std::string FpFeature;
  JsonFields Fields() const {
    return {{"retcode", RetCode}, {"retmsg", RetMssage},   {"errmsg", ErrMsg},
            {"score", Score},     {"FpBmpImg", FpBmpImg}, {"FpFeature", FpFeature}};
  }
};

struct FpMatchMsg {
  std::string RetCode;
  std::string RetMssage;
  std::string ErrMsg;
  std::string ScanScore;
  std::string Score;
  std::string Finger;
  JsonFields Fields() const {
    return {{"retcode", RetCode},     {"retmsg", RetMssage}, {"errmsg", ErrMsg},
            {"ScanScore", ScanScore}, {"score", Score},      {"Finger", Finger}};
  }
};

void InitFP(RequestContext& c, device::ReaderHold& hold);
void GetFPData(RequestContext& c, device::ReaderHold& hold);
void Fp_match(RequestContext& c, device::ReaderHold& hold);
void Fp_matchs(RequestContext& c, device::ReaderHold& hold);
void CloseFP(RequestContext& c, device::ReaderHold& hold);

}  // namespace pelquin::webapi
