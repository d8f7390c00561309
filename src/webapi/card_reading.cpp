#include "webapi/card_reading.h"

#include <chrono>
#include <thread>

#include "binding/error_messages.h"
#include "readerdll/card_faces.h"
#include "device/card_msg.h"
#include "readerdll/card_read.h"
#include "readerdll/portrait.h"
#include "readerdll/reader_dll.h"
#include "readerdll/reader_ops.h"
#include "service/stop_signal.h"
#include "webapi/json_writer.h"

namespace pelquin::webapi {

std::atomic<bool> readOnce{true};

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

RetCardMsg Failure(const char* code, int32_t result) {
  RetCardMsg failure;
  failure.Code = code;
  failure.RetCode = binding::CodeText(result);
  failure.RetMssage = binding::GetErrorMag(result);
  return failure;
}

int32_t ReadCard(int32_t port, bool fingerprint) {
  return fingerprint ? readerdll::ReadBaseFpMsg(port) : readerdll::ReadBaseMsg(port);
}

void SelectBetweenPauses(int32_t port, std::chrono::milliseconds pause) {
  std::this_thread::sleep_for(pause);
  readerdll::SelectIDCard(port);  // a failed select shows in the read that follows
  std::this_thread::sleep_for(pause);
}

}  // namespace

int64_t WallClockSeconds() {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return now.time_since_epoch().count();
}

void MarkReadSucceeded(int32_t portrait) {
  device::CardMsg& record = device::RCardMsg();
  record.Code = "0";
  record.RetCode = binding::CodeText(kSuccess) + " " + binding::CodeText(portrait);
  record.ErrMsg.clear();
  record.RetMssage = binding::GetErrorMag(kSuccess) + "||" + readerdll::PortraitMessage(portrait);
}

CardReadAnswer ReadCardWithRetries(const CardReadRequest& request, int64_t arrival_seconds) {
  CardReadAnswer answer;
  for (;;) {
    // One port for the whole attempt, so that the port closed is the one
    // opened even when the reader search changes m_iPort meanwhile.
    const int32_t port = readerdll::m_iPort.load();
    bool read = false;
    int32_t code = readerdll::OpenPort(port);
    if (code == kSuccess) {
      int32_t search = readerdll::StartFindIDCard(port);
      if (request.read_once && !SearchFoundCard(search)) {
        answer.failure = Failure("-2", search);
      } else {
        SelectBetweenPauses(port, kEndpointSelectPause);
        code = ReadCard(port, request.fingerprint);
        read = code == kSuccess;
        if (!read) answer.failure = Failure("-1", code);
      }
    } else {
      answer.failure = Failure("-1", code);
      // No reader known: nothing to close, and waiting cannot help.
      if (port <= 0) return answer;
    }

    if (read) {
      if (request.card_images) readerdll::AddCardFaces();
      int32_t portrait = request.no_photo ? readerdll::kPortraitNotRequested
                                          : readerdll::GetPhoto(request.photo_quality);
      MarkReadSucceeded(portrait);
      readerdll::ClosePort(port);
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

ReadcardResult readcard(bool fingerprint) {
  const int32_t port = readerdll::m_iPort.load();
  if (readerdll::OpenPort(port) != kSuccess) {
    readerdll::ClosePort(port);
    return {std::nullopt, std::string("打开端口错误")};
  }
  int32_t search = readerdll::StartFindIDCard(port);
  if (readOnce.load() && !SearchFoundCard(search)) {
    readerdll::ClosePort(port);
    return {};
  }
  SelectBetweenPauses(port, kPushSelectPause);
  if (ReadCard(port, fingerprint) != kSuccess) {
    readerdll::ClosePort(port);
    return {};
  }
  MarkReadSucceeded(readerdll::GetPhoto(kPushPhotoQuality));
  readerdll::ClosePort(port);
  return {WriteJson(device::RCardMsg().Fields()), std::nullopt};
}

}  // namespace pelquin::webapi
