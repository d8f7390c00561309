/*
 * Answers requests that choose the reader's port or ask the reader for its ids and state. The
 * chosen port lives in the shared Devices object and steers later requests, which copy it once,
 * open it, ask, close it and then answer. The code of the first step that fails decides the
 * answer. Each handler parses the call's parameters first, because returnWebCall needs them on
 * every path.
 */
#include "webapi/reader_admin_handlers.h"

#include <string>

#include "binding/error_messages.h"
#include "device/devices.h"
#include "readerdll/qor_wrappers.h"
#include "readerdll/reader_dll.h"
#include "readerdll/reader_ops.h"
#include "webapi/answer_forms.h"
#include "webapi/envelope.h"
#include "webapi/integer_param.h"

namespace pelquin::webapi {

namespace {

using readerdll::kPortNotOpened;
using readerdll::kSuccess;
using readerdll::kUsbHidPort;

RetMsg Answer(std::string retcode, std::string retmsg, std::string errmsg = "") {
  RetMsg answer;
  answer.RetCode = std::move(retcode);
  answer.RetMssage = std::move(retmsg);
  answer.ErrMsg = std::move(errmsg);
  return answer;
}

// For reader codes: the code as text goes into RetCode and its message into RetMssage, while
// ErrMsg stays empty.
RetMsg FailureAnswer(int32_t code) {
  return Answer(binding::CodeText(code), binding::GetErrorMag(code));
}

}  // namespace


void QorSetPort(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  std::optional<int32_t> port = ParseInt32Param(c.QueryParam("port"));
  RetMsg answer;
  if (port && readerdll::IsReaderPort(*port)) {
    // Only stores the number; the port is first opened by a later request.
    hold.devices().m_iPort = *port;
    answer = Answer("0x00", binding::GetErrorMag(0) + "端口设置为:" + std::to_string(*port));
  } else {
    // The old port stays in force, and the answer names it.
    answer = Answer("0x01", binding::GetErrorMag(kPortNotOpened) + "端口设置失败，仍然使用端口:" +
                                std::to_string(hold.devices().m_iPort.load()));
  }
  returnWebCall(params, answer, c);
}

void QorGetSAMID(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  // One port for the whole request: the port closed is the one opened.
  const int32_t port = hold.devices().m_iPort.load();
  if (port <= 0) {
    returnWebCall(params,
                  Answer("0x1", binding::GetErrorMag(kPortNotOpened), "失败"), c);
    return;
  }
  int32_t code;
  // The USB HID port has its own pair of calls; other ports go through the general ones. Opening
  // and asking must come from the same pair.
  if (port == kUsbHidPort) {
    code = readerdll::Qor_OpenPort(kUsbHidPort);
    if (code == kSuccess) code = readerdll::Qor_GetSAMID(hold, port);
  } else {
    code = readerdll::OpenPort(hold, port);
    if (code == kSuccess) code = readerdll::GetSAMID(hold, port);
  }
  RetMsg answer = code == kSuccess ? Answer("0", hold.state().RSAMID) : FailureAnswer(code);
  // Reached after a failed open too, so each path that tried to open also closes.
  readerdll::ClosePort(port);
  returnWebCall(params, answer, c);
}

void QorGetSecCardID(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  const int32_t port = hold.devices().m_iPort.load();
  // The id can be read only over USB HID, so another port is turned down before anything is
  // opened.
  if (port != kUsbHidPort) {
    returnWebCall(params, Answer("-1", "", "端口暂时不可用"), c);
    return;
  }
  std::string card_id;
  int32_t code = readerdll::Qor_OpenPort(kUsbHidPort);
  if (code == kSuccess) code = readerdll::Qor_USBHIDGetSecCardID(port, &card_id);
  RetMsg answer = code == kSuccess ? Answer("0", card_id) : FailureAnswer(code);
  readerdll::ClosePort(port);
  returnWebCall(params, answer, c);
}

void QorGetSAMStatus(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  const int32_t port = hold.devices().m_iPort.load();
  int32_t code = readerdll::OpenPort(hold, port);
  if (code == kSuccess) code = readerdll::GetSAMStatus(port);
  // Here RetCode is the code's text on success as well, where the id requests answer a plain "0".
  RetMsg answer = Answer(binding::CodeText(code),
                         code == kSuccess ? "SAM状态正常" : binding::GetErrorMag(code));
  readerdll::ClosePort(port);
  returnWebCall(params, answer, c);
}

}  // namespace pelquin::webapi
