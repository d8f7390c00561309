#include "webapi/m1_handlers.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "binding/error_messages.h"
#include "codec/hex_text.h"
#include "device/devices.h"
#include "readerdll/m1_ops.h"
#include "readerdll/reader_dll.h"
#include "service/stop_signal.h"
#include "webapi/answer_forms.h"
#include "webapi/card_reading.h"
#include "webapi/envelope.h"
#include "webapi/integer_param.h"

namespace pelquin::webapi {

namespace {

constexpr const char* kParameterError = "参数错误";
constexpr auto kResetRetryPause = std::chrono::milliseconds(50);

// Key and block texts are ASCII hexadecimal; anything beyond ASCII is
// refused rather than cut into bytes.
bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

uint32_t ByteSwapped(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

std::string ToUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

template <typename Record>
Record ResultAnswer(int32_t result, const char* success_text, const char* failure_text) {
  Record answer;
  answer.Code = answer.RetCode = std::to_string(result);
  answer.RetMssage = result == 0 ? success_text : failure_text;
  // A reader that hangs is named as such: trying again cannot help.
  if (result == binding::kReaderNoAnswer) answer.RetMssage = binding::GetErrorMag(result);
  return answer;
}

template <typename Record>
Record ParameterError() {
  Record answer;
  answer.Code = answer.RetCode = "-1";
  answer.ErrMsg = kParameterError;
  return answer;
}

// How long the reset may wait for a card: 1 to maxWaitTime seconds, else 0.
int64_t ResetWaitSeconds(const std::string& text) {
  auto value = ParseSignedInteger(text, 10, INT64_MIN, INT64_MAX);
  if (!value || *value < 1 || *value > maxWaitTime) return 0;
  return *value;
}

}  // namespace

void M1Reset(RequestContext& c, device::ReaderHold& hold) {
  // The wait counts from the request's arrival, also the time spent before
  // the lock was taken.
  const int64_t arrival = WallClockSeconds();
  CallParams params = parseParam(c);
  const int64_t wait_seconds = ResetWaitSeconds(c.QueryParam("waitTime"));
  uint32_t serial = 0;
  uint32_t size = 0;
  int32_t result = readerdll::Qor_M1Reaet(hold, hold.devices().m_iPort, &serial, &size);
  while (result != 0 && result != binding::kReaderNoAnswer &&
         WallClockSeconds() - arrival < wait_seconds) {
    if (!service::Pause(kResetRetryPause)) break;  // stopping, or the caller hung up
    result = readerdll::Qor_M1Reaet(hold, hold.devices().m_iPort, &serial, &size);
  }
  auto answer = ResultAnswer<RetM1Msg>(result, "寻卡成功", "寻卡失败");
  if (result == 0) {
    answer.CardSn1 = Hex8(serial);
    answer.CardSn2 = Hex8(ByteSwapped(serial));
    answer.Size = std::to_string(size);
  }
  returnWebCall(params, answer, c);
}

void M1AuthenKey(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  auto key_type = ParseInt32Param(c.QueryParam("KeyType"));
  auto block = ParseInt32Param(c.QueryParam("BlockNo"));
  std::string key_text = c.QueryParam("Key");
  std::vector<uint8_t> key = codec::HexToBye(key_text);
  if (!key_type || !block || !IsAscii(key_text) || key.size() < readerdll::kM1KeySize) {
    returnWebCall(params, ParameterError<RetMsg>(), c);
    return;
  }
  int32_t result = readerdll::Qor_M1AuthenKey(hold, hold.devices().m_iPort, *key_type, *block, key);
  returnWebCall(params, ResultAnswer<RetMsg>(result, "验证成功", "验证失败"), c);
}

void M1ReadBlock(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  auto block = ParseInt32Param(c.QueryParam("BlockNo"));
  if (!block) {
    returnWebCall(params, ParameterError<RetM1Msg>(), c);
    return;
  }
  std::array<uint8_t, readerdll::kM1BlockSize> data{};
  int32_t result = readerdll::Qor_M1ReadBlock(hold, hold.devices().m_iPort, *block, &data);
  auto answer = ResultAnswer<RetM1Msg>(result, "读块成功", "读块失败");
  if (result == 0) answer.Data = ToUpper(codec::ByteToHex(data.data(), data.size()));
  returnWebCall(params, answer, c);
}

void M1WriteBlock(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  auto block = ParseInt32Param(c.QueryParam("BlockNo"));
  std::string data_text = c.QueryParam("Data");
  std::vector<uint8_t> data = codec::HexToBye(data_text);
  // Unlike the key, the data must be hexadecimal digits only: a typo or a
  // blank would otherwise write byte 0 to the card and report success.
  if (!block || !codec::IsHexDigits(data_text) || data.size() < readerdll::kM1BlockSize) {
    returnWebCall(params, ParameterError<RetMsg>(), c);
    return;
  }
  int32_t result = readerdll::Qor_M1WriteBlock(hold, hold.devices().m_iPort, *block, data);
  returnWebCall(params, ResultAnswer<RetMsg>(result, "写卡成功", "写卡失败"), c);
}

void M1Halt(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  // Clients read the outcome from the code only: the text is the same.
  int32_t result = readerdll::Qor_M1Halt(hold, hold.devices().m_iPort);
  returnWebCall(params, ResultAnswer<RetMsg>(result, "停卡成功", "停卡成功"), c);
}

}  // namespace pelquin::webapi
