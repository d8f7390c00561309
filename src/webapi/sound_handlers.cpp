/*
 * Turns the query of a sound request into one number for the reader and sends it through the port
 * kept in the state that the hold reaches. The result of the reader call becomes the answer's
 * retcode as decimal text. Both handlers need the reader lock already held when they start.
 */
#include "webapi/sound_handlers.h"

#include <string>

#include "device/devices.h"
#include "readerdll/sound_ops.h"
#include "webapi/answer_forms.h"
#include "webapi/envelope.h"
#include "webapi/integer_param.h"

namespace pelquin::webapi {

namespace {

constexpr const char* kUnknownSound = "sound值错误";

// Only retcode (and errmsg) are filled: code and retmsg stay empty.
RetMsg SoundAnswer(int32_t result) {
  RetMsg answer;
  answer.RetCode = std::to_string(result);
  return answer;
}

}  // namespace

void Beep(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  auto length = ParseInt32Param(c.QueryParam("BeepTime"));
  int32_t beep_time = length && *length > 0 ? *length : kDefaultBeepTime;
  returnWebCall(params, SoundAnswer(readerdll::Qor_Beep(hold.devices().m_iPort, beep_time)), c);
}

void QorPlaySound(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  // A number given in hexadecimal wins over the name.
  auto self_defined = ParseInt32Param(c.QueryParam("selfDefSound"), 16);
  std::optional<int32_t> number;
  if (self_defined && *self_defined > 0) {
    // Read in base 16: selfDefSound=1F sends prompt 31. Zero, a negative or an unreadable value
    // falls back to the name.
    number = self_defined;
  } else {
    number = readerdll::PromptNumber(c.QueryParam("sound"));
  }
  if (!number) {
    // Neither parameter gave a number, so the answer is -1 and the reader is not called.
    RetMsg answer = SoundAnswer(-1);
    answer.ErrMsg = kUnknownSound;
    returnWebCall(params, answer, c);
    return;
  }
  returnWebCall(params, SoundAnswer(readerdll::Qor_SendSound(hold.devices().m_iPort, *number)), c);
}

}  // namespace pelquin::webapi
