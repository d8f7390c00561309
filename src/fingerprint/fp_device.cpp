/*
 * Opens the fingerprint scanner, captures one finger and closes it, turning the codes of the
 * library wrappers into a code, a quality and a message. InitFp must reach its end before
 * GetFpData will capture: it leaves the open flag and the scanner code in the held reader state,
 * where GetFpData picks them up. A call the scanner does not answer ends either operation at once
 * with the no-answer result.
 */
#include "fingerprint/fp_device.h"

#include <array>
#include <cstdio>

#include "binding/error_messages.h"
#include "device/devices.h"
#include "fingerprint/fp_dll.h"
#include "fingerprint/fp_wrappers.h"
#include "service/logger.h"

namespace pelquin::fingerprint {

namespace {

constexpr int32_t kChannel = 0;

// A scanner that did not answer a call ends the operation with this answer.
bool NoAnswer(int32_t code) { return code == binding::kScannerNoAnswer; }
FpResult NoAnswerResult() {
  return {binding::kScannerNoAnswer, 0, binding::GetErrorMag(binding::kScannerNoAnswer)};
}

// What the scanner reports when it has gone (unplugged mid-capture): no
// later look can find a finger.
constexpr int32_t kDeviceGone = -4;

// One look at the finger: `code` is 1, the no-answer code, or kDeviceGone.
struct Look {
  int32_t code = 1;
  int32_t quality = 0;
};

// Reads the raw image and scores it.
Look ReadAndScore(std::array<uint8_t, kRawImageSize>& fpDataRaw) {
  const int32_t read = LiveScanGetFPRawData(kChannel, fpDataRaw.data());
  if (NoAnswer(read) || read == kDeviceGone) return {read, 0};
  Look look;
  if (int32_t scored = FpGetQualityScore(fpDataRaw.data(), &look.quality); NoAnswer(scored)) {
    return {scored, 0};
  }
  return look;
}

}  // namespace

FpResult InitFp(device::ReaderHold& hold) {
  device::ReaderState& state = hold.state();
  if (!state.fpLibLoaded) {
    int32_t code = LoadFpDll();
    if (code != 0) return {code, 0, "加载指纹动态库失败"};
    state.fpLibLoaded = true;
  }
  // Until the last query below has answered, the scanner counts as closed: after an open that
  // failed half way, GetFpData answers -5.
  state.fpOpen = false;
  const int32_t initialised = LiveScanInit();
  if (NoAnswer(initialised)) return NoAnswerResult();
  if (initialised != 1) return {-1, 0, "初始化失败"};

  std::array<uint8_t, kDescSize> desc{};
  std::string desc_text;
  if (NoAnswer(LiveScanGetDesc(desc.data(), &desc_text))) return NoAnswerResult();
  service::Log("descStr=" + desc_text + "\r\n");
  // FpFeatureExtract takes this first byte as its scanner type. The wrapper zeroes the buffer
  // beforehand, so a call that fills in nothing gives 0.
  state.FpCode = desc[0];

  const int32_t begun = FpBegin();
  if (NoAnswer(begun)) return NoAnswerResult();
  if (begun != 1) {
    LiveScanClose();
    return {-2, 0, "FP_Begin失败"};
  }
  int32_t channels = LiveScanGetChannelCount();
  int32_t bright = 0, contrast = 0, width = 0, height = 0;
  // The first query without an answer skips the rest. Other failures do not fail the open: an
  // unresolved function only shows as -100 in the text below.
  if (NoAnswer(channels) || NoAnswer(LiveScanGetBright(kChannel, &bright)) ||
      NoAnswer(LiveScanGetContrast(kChannel, &contrast)) ||
      NoAnswer(LiveScanGetMaxImageSize(kChannel, &width, &height))) {
    return NoAnswerResult();
  }
  state.fpOpen = true;
  char text[160];
  // In UTF-8 the fixed text takes 57 bytes and each number at most 11: 57 + 5 * 11 = 112, plus the
  // ending zero, fits in 160.
  std::snprintf(text, sizeof text, "通道数 %d 亮度 %d 对比度 %d 图像宽度 %d 图像高度 %d", channels,
                bright, contrast, width, height);
  return {1, 0, text};
}

void CloseFp(device::ReaderHold& hold) {
  LiveScanClose();
  FpEnd();
  hold.state().fpOpen = false;
}

FpResult GetFpData(device::ReaderHold& hold, int32_t finger) {
  device::ReaderState& state = hold.state();
  if (!state.fpOpen) return {-5, 0, "采集指纹未初始化"};
  int32_t begun = LiveScanBeginCapture(kChannel);
  if (NoAnswer(begun)) return NoAnswerResult();
  if (begun != 1) {
    LiveScanEndCapture(kChannel);
    return {begun, 0, "开始采集指纹失败:" + binding::GetErrorMag(begun)};
  }
  device::FpCapture& capture = state.fpCapture();
  Look look = ReadAndScore(capture.fpDataRaw);
  // One more look before giving up.
  if (look.code == 1 && look.quality == 0) look = ReadAndScore(capture.fpDataRaw);
  if (NoAnswer(look.code)) return NoAnswerResult();
  if (look.code == kDeviceGone) {
    // Answered at once: waiting for a finger cannot help.
    LiveScanEndCapture(kChannel);
    return {kDeviceGone, 0, "采集指纹失败:" + binding::GetErrorMag(kDeviceGone)};
  }
  const int32_t quality = look.quality;
  // Reached with 0 only when both looks scored 0.
  if (quality == 0) {
    LiveScanEndCapture(kChannel);
    return {-1, 0, "采集指纹失败"};
  }
  // The cast keeps the low 8 bits of the finger code: 11 stays 11, and 267 would arrive as 11 too.
  int32_t extracted = FpFeatureExtract(state.FpCode, static_cast<uint8_t>(finger),
                                       capture.fpDataRaw.data(), capture.fpFeature.data());
  if (NoAnswer(extracted)) return NoAnswerResult();
  LiveScanEndCapture(kChannel);
  if (extracted == 1) return {1, quality, "采集成功"};
  char text[64];
  std::snprintf(text, sizeof text, "提取特征值失败，ret=%d", extracted);
  return {extracted, quality, std::string(text) + ", " + binding::GetErrorMag(extracted)};
}

}  // namespace pelquin::fingerprint
