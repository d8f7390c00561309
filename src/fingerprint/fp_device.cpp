#include "fingerprint/fp_device.h"

#include <array>
#include <cstdio>
#include <optional>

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

// Reads the raw image and scores it; nothing when the scanner did not answer.
std::optional<int32_t> ReadAndScore(std::array<uint8_t, kRawImageSize>& fpDataRaw) {
  if (NoAnswer(LiveScanGetFPRawData(kChannel, fpDataRaw.data()))) return std::nullopt;
  int32_t quality = 0;
  if (NoAnswer(FpGetQualityScore(fpDataRaw.data(), &quality))) return std::nullopt;
  return quality;
}

}  // namespace

FpResult InitFp(device::ReaderHold& hold) {
  device::ReaderState& state = hold.state();
  if (!state.fpLibLoaded) {
    int32_t code = LoadFpDll();
    if (code != 0) return {code, 0, "加载指纹动态库失败"};
    state.fpLibLoaded = true;
  }
  state.fpOpen = false;
  const int32_t initialised = LiveScanInit();
  if (NoAnswer(initialised)) return NoAnswerResult();
  if (initialised != 1) return {-1, 0, "初始化失败"};

  std::array<uint8_t, kDescSize> desc{};
  std::string desc_text;
  if (NoAnswer(LiveScanGetDesc(desc.data(), &desc_text))) return NoAnswerResult();
  service::Log("descStr=" + desc_text + "\r\n");
  state.FpCode = desc[0];

  const int32_t begun = FpBegin();
  if (NoAnswer(begun)) return NoAnswerResult();
  if (begun != 1) {
    LiveScanClose();
    return {-2, 0, "FP_Begin失败"};
  }
  int32_t channels = LiveScanGetChannelCount();
  int32_t bright = 0, contrast = 0, width = 0, height = 0;
  if (NoAnswer(channels) || NoAnswer(LiveScanGetBright(kChannel, &bright)) ||
      NoAnswer(LiveScanGetContrast(kChannel, &contrast)) ||
      NoAnswer(LiveScanGetMaxImageSize(kChannel, &width, &height))) {
    return NoAnswerResult();
  }
  state.fpOpen = true;
  char text[160];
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
  std::optional<int32_t> quality = ReadAndScore(capture.fpDataRaw);
  // One more look before giving up.
  if (quality == 0) quality = ReadAndScore(capture.fpDataRaw);
  if (!quality) return NoAnswerResult();
  if (quality == 0) {
    LiveScanEndCapture(kChannel);
    return {-1, 0, "采集指纹失败"};
  }
  int32_t extracted = FpFeatureExtract(state.FpCode, static_cast<uint8_t>(finger),
                                       capture.fpDataRaw.data(), capture.fpFeature.data());
  if (NoAnswer(extracted)) return NoAnswerResult();
  LiveScanEndCapture(kChannel);
  if (extracted == 1) return {1, *quality, "采集成功"};
  char text[64];
  std::snprintf(text, sizeof text, "提取特征值失败，ret=%d", extracted);
  return {extracted, *quality, std::string(text) + ", " + binding::GetErrorMag(extracted)};
}

}  // namespace pelquin::fingerprint
