/*
 * Turns the query of a card read request into a CardReadRequest, runs the read under the reader
 * lock the caller already holds, and answers with the record or the failure. Bad parameters never
 * fail the request.
 */
#include "webapi/read_msg_handler.h"

#include "device/devices.h"
#include "webapi/answer_forms.h"
#include "webapi/integer_param.h"

namespace pelquin::webapi {

namespace {

constexpr int32_t kDefaultPhotoQuality = 100;
// 101 asks for the decoded BMP itself instead of a JPEG.
constexpr int32_t kHighestPhotoQuality = 101;

bool SwitchOn(RequestContext& c, std::string_view key) { return c.QueryParam(key) == "1"; }

int32_t PhotoQuality(RequestContext& c) {
  std::optional<int32_t> quality = ParseInt32Param(c.QueryParam("PhotoQuality"));
  // Out of range means the default, not the nearest limit: 101 is kept, while 0, 102 and a missing
  // value all give 100.
  if (!quality || *quality < 1 || *quality > kHighestPhotoQuality) return kDefaultPhotoQuality;
  return *quality;
}

int32_t WaitSeconds(RequestContext& c) {
  std::optional<int32_t> seconds = ParseInt32Param(c.QueryParam("waitTime"));
  // A wait above maxWaitTime is not shortened to it but dropped to 0.
  if (!seconds || *seconds < 1 || *seconds > maxWaitTime) return 0;
  return *seconds;
}

}  // namespace

CardReadRequest ReadMsgParams(RequestContext& c) {
  CardReadRequest request;
  request.card_images = SwitchOn(c, "cardImg");
  request.fingerprint = SwitchOn(c, "Fp") || SwitchOn(c, "fp");
  request.no_photo = SwitchOn(c, "NoPhoto");
  request.read_once = SwitchOn(c, "readOnce");
  request.photo_quality = PhotoQuality(c);
  request.wait_seconds = WaitSeconds(c);
  return request;
}

void QorReadMsg(RequestContext& c, device::ReaderHold& hold) {
  // Taken before anything else, so that it marks when the handler began.
  const int64_t arrival = WallClockSeconds();
  CallParams params = parseParam(c);
  CardReadAnswer answer = ReadCardWithRetries(hold, ReadMsgParams(c), arrival);
  if (answer.success) {
    // The record lies in the hold's state, so it is answered while the hold lasts.
    returnWebCall(params, hold.state().RCardMsg, c);
  } else {
    returnWebCall(params, answer.failure, c);
  }
}

}  // namespace pelquin::webapi
