#include "fingerprint/fp_device.h"

#include <cstdio>

#include "binding/error_messages.h"
#include "fingerprint/fp_dll.h"
#include "service/logger.h"

namespace pelquin::fingerprint {

uint8_t FpCode = 0;
std::array<uint8_t, kRawImageSize> fpDataRaw{};
std::array<uint8_t, kFeatureSize> fpFeature{};

namespace {

constexpr int32_t kChannel = 0;
bool libLoaded = false;
bool fpOpen = false;

// Reads the raw image and scores it.
int32_t ReadAndScore() {
  LiveScanGetFPRawData(kChannel, fpDataRaw.data());
  int32_t quality = 0;
  FpGetQualityScore(fpDataRaw.data(), &quality);
  return quality;
}

}  // namespace

FpResult InitFp() {
  if (!libLoaded) {
    int32_t code = LoadFpDll();
    if (code != 0) return {code, 0, "加载指纹动态库失败"};
    libLoaded = true;
  }
  fpOpen = false;
  if (LiveScanInit() != 1) return {-1, 0, "初始化失败"};

  std::array<uint8_t, kDescSize> desc{};
  std::string desc_text;
  LiveScanGetDesc(desc.data(), &desc_text);
  service::Log("descStr=" + desc_text + "\r\n");
  FpCode = desc[0];

  if (FpBegin() != 1) {
    LiveScanClose();
    return {-2, 0, "FP_Begin失败"};
  }
  int32_t channels = LiveScanGetChannelCount();
  int32_t bright = 0, contrast = 0, width = 0, height = 0;
  LiveScanGetBright(kChannel, &bright);
  LiveScanGetContrast(kChannel, &contrast);
  LiveScanGetMaxImageSize(kChannel, &width, &height);
  fpOpen = true;
  char text[160];
  std::snprintf(text, sizeof text, "通道数 %d 亮度 %d 对比度 %d 图像宽度 %d 图像高度 %d", channels,
                bright, contrast, width, height);
  return {1, 0, text};
}

void CloseFp() {
  LiveScanClose();
  FpEnd();
  fpOpen = false;
}

FpResult GetFpData(int32_t finger) {
  if (!fpOpen) return {-5, 0, "采集指纹未初始化"};
  int32_t begun = LiveScanBeginCapture(kChannel);
  if (begun != 1) {
    LiveScanEndCapture(kChannel);
    return {begun, 0, "开始采集指纹失败:" + binding::GetErrorMag(begun)};
  }
  int32_t quality = ReadAndScore();
  if (quality == 0) quality = ReadAndScore();  // one more look before giving up
  if (quality == 0) {
    LiveScanEndCapture(kChannel);
    return {-1, 0, "采集指纹失败"};
  }
  int32_t extracted = FpFeatureExtract(FpCode, static_cast<uint8_t>(finger), fpDataRaw.data(),
                                       fpFeature.data());
  LiveScanEndCapture(kChannel);
  if (extracted == 1) return {1, quality, "采集成功"};
  char text[64];
  std::snprintf(text, sizeof text, "提取特征值失败，ret=%d", extracted);
  return {extracted, quality, std::string(text) + ", " + binding::GetErrorMag(extracted)};
}

}  // namespace pelquin::fingerprint
