#include "webapi/card_reading.h"

#include <chrono>
#include <thread>

#include "binding/error_messages.h"
#include "device/devices.h"
#include "readerdll/card_faces.h"
#include "readerdll/card_read.h"
#include "readerdll/portrait.h"
#include "readerdll/reader_dll.h"
#include "readerdll/reader_ops.h"
#include "service/stop_signal.h"
#include "webapi/json_writer.h"

namespace pelquin::webapi {

namespace {

using readerdll::kCardFound;
using readerdll::kSuccess;
using namespace std::chrono_literals;

// The reader needs a moment around the card select; the endpoint and the
// push loop were tuned separately and keep their own pauses.
constexpr auto kEndpointSelectPause = 25ms;
constexpr auto kPushSelectPause = 20ms;
constexpr auto kBetweenAttempts = 50ms;

constexpr int32_t kPushPhotoQuality = 100;

// The search reports a card with 0x9F, or 0 from the USB HID reader.
bool SearchFoundCard(int32_t code) { return code == 0 || code == kCardFound; }

// A reader that did not answer a step ends the read there: its later calls
// are refused until the hung call returns, so neither closing the port nor
// another attempt can help.
bool NoAnswer(int32_t code) { return code == binding::kReaderNoAnswer; }

RetCardMsg Failure(const char* code, int32_t result) {
  RetCardMsg failure;
  failure.Code = code;
  failure.RetCode = binding::CodeText(result);
  failure.RetMssage = binding::GetErrorMag(result);
  return failure;
}

int32_t ReadCard(device::ReaderHold& hold, int32_t port, bool fingerprint) {
  return fingerprint ? readerdll::ReadBaseFpMsg(hold, port) : readerdll::ReadBaseMsg(hold, port);
}

void SelectBetweenPauses(device::ReaderHold& hold, int32_t port, std::chrono::milliseconds pause) {
  std::this_thread::sleep_for(pause);
  readerdll::SelectIDCard(hold, port);  // a failed select shows in the read that follows
  std::this_thread::sleep_for(pause);
}

}  // namespace

int64_t WallClockSeconds() {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return now.time_since_epoch().count();
}

void MarkReadSucceeded(device::ReaderHold& hold, int32_t portrait) {
  device::CardMsg& record = hold.state().RCardMsg;
  record.Code = "0";
  record.RetCode = binding::CodeText(kSuccess) + " " + binding::CodeText(portrait);
  record.ErrMsg.clear();
  record.RetMssage = binding::GetErrorMag(kSuccess) + "||" + readerdll::PortraitMessage(portrait);
}

CardReadAnswer ReadCardWithRetries(device::ReaderHold& hold, const CardReadRequest& request,
                                   int64_t arrival_seconds) {
  CardReadAnswer answer;
  for (;;) {
    // One port for the whole attempt, so that the port closed is the one
    // opened even when the reader search changes m_iPort meanwhile.
    const int32_t port = hold.devices().m_iPort.load();
    bool read = false;
    int32_t code = readerdll::OpenPort(hold, port);
    if (code == kSuccess) {
      int32_t search = readerdll::StartFindIDCard(hold, port);
      if (NoAnswer(search)) {
        answer.failure = Failure("-1", search);
        return answer;
      }
      if (request.read_once && !SearchFoundCard(search)) {
        answer.failure = Failure("-2", search);
      } else {
        SelectBetweenPauses(hold, port, kEndpointSelectPause);
        code = ReadCard(hold, port, request.fingerprint);
        read = code == kSuccess;
        if (!read) answer.failure = Failure("-1", code);
        if (NoAnswer(code)) return answer;
      }
    } else {
      answer.failure = Failure("-1", code);
      // No reader known: nothing to close, and waiting cannot help.
      if (port <= 0 || NoAnswer(code)) return answer;
    }

    if (read) {
      if (request.card_images) readerdll::AddCardFaces(hold);
      int32_t portrait = request.no_photo ? readerdll::kPortraitNotRequested
                                          : readerdll::GetPhoto(hold, request.photo_quality);
      MarkReadSucceeded(hold, portrait);
      // The read is complete: its answer does not wait for the close.
      readerdll::ClosePortAfterAnswer(port);
      answer.success = true;
      return answer;
    }

    readerdll::ClosePort(port);
    if (WallClockSeconds() - arrival_seconds >= request.wait_seconds) return answer;
    // A stop of the service, or a caller who hung up, ends the wait here
    // with the last attempt's answer.
    if (!service::Pause(kBetweenAttempts)) return answer;
  }
}

ReadcardResult readcard(device::ReaderHold& hold, bool fingerprint) {
  const int32_t port = hold.devices().m_iPort.load();
  const ReadcardResult no_answer{std::nullopt, binding::GetErrorMag(binding::kReaderNoAnswer)};
  const int32_t opened = readerdll::OpenPort(hold, port);
  if (NoAnswer(opened)) return no_answer;
  if (opened != kSuccess) {
    readerdll::ClosePort(port);
    return {std::nullopt, std::string("打开端口错误")};
  }
  int32_t search = readerdll::StartFindIDCard(hold, port);
  if (NoAnswer(search)) return no_answer;
  if (hold.devices().readOnce.load() && !SearchFoundCard(search)) {
    readerdll::ClosePort(port);
    return {};
  }
  SelectBetweenPauses(hold, port, kPushSelectPause);
  const int32_t read = ReadCard(hold, port, fingerprint);
  if (NoAnswer(read)) return no_answer;
  if (read != kSuccess) {
    readerdll::ClosePort(port);
    return {};
  }
  MarkReadSucceeded(hold, readerdll::GetPhoto(hold, kPushPhotoQuality));
  readerdll::ClosePortAfterAnswer(port);
  return {WriteJson(hold.state().RCardMsg.Fields()), std::nullopt};
}

}  // namespace pelquin::webapi
