#include "fingerprint/fp_wrappers.h"

#include <cstring>

#include "binding/library_call.h"
#include "fingerprint/fp_dll.h"

namespace pelquin::fingerprint {

namespace {

using binding::CallOutcome;
using binding::WrapperLog;

// The wrapper rule once: nothing but -100 when unresolved, else the call
// with its system error logged under `log`.
template <typename Signature, typename... Args>
int32_t Call(FpFunction function, const WrapperLog& log, Args... args) {
  void* entry = FpEntry(function);
  if (entry == nullptr) return kNotResolved;
  platform::Env* env = FpEnv();
  CallOutcome outcome = binding::InvokeEntryWith<Signature>(env, entry, args...);
  binding::LogSystemError(env, log, outcome.result, outcome.system_error);
  return outcome.result;
}

// Sets every out value to -100 when the function is not resolved, so a
// missing function reads the same everywhere.
template <typename T>
void MarkUnresolved(FpFunction function, T* value) {
  if (FpEntry(function) == nullptr && value != nullptr) *value = static_cast<T>(kNotResolved);
}

}  // namespace

int32_t LiveScanInit() {
  return Call<int32_t()>(FpFunction::LIVESCAN_Init, {"LIVESCAN_Init"});
}

int32_t LiveScanClose() {
  return Call<int32_t()>(FpFunction::LIVESCAN_Close, {"LIVESCAN_Close"});
}

int32_t LiveScanGetChannelCount() {
  return Call<int32_t()>(FpFunction::LIVESCAN_GetChannelCount, {"LIVESCAN_GetChannelCount"});
}

int32_t LiveScanGetBright(int32_t channel, int32_t* bright) {
  *bright = 0;
  MarkUnresolved(FpFunction::LIVESCAN_GetBright, bright);
  return Call<int32_t(int32_t, int32_t*)>(FpFunction::LIVESCAN_GetBright, {"LIVESCAN_GetBright"},
                                          channel, bright);
}

int32_t LiveScanGetContrast(int32_t channel, int32_t* contrast) {
  *contrast = 0;
  MarkUnresolved(FpFunction::LIVESCAN_GetContrast, contrast);
  return Call<int32_t(int32_t, int32_t*)>(FpFunction::LIVESCAN_GetContrast,
                                          {"LIVESCAN_GetContrast"}, channel, contrast);
}

int32_t LiveScanGetMaxImageSize(int32_t channel, int32_t* width, int32_t* height) {
  *width = *height = 0;
  MarkUnresolved(FpFunction::LIVESCAN_GetMaxImageSize, width);
  MarkUnresolved(FpFunction::LIVESCAN_GetMaxImageSize, height);
  return Call<int32_t(int32_t, int32_t*, int32_t*)>(
      FpFunction::LIVESCAN_GetMaxImageSize, {"LIVESCAN_GetMaxImageSize"}, channel, width, height);
}

int32_t LiveScanBeginCapture(int32_t channel) {
  return Call<int32_t(int32_t)>(FpFunction::LIVESCAN_BeginCapture, {"LIVESCAN_BeginCapture"},
                                channel);
}

int32_t LiveScanGetFPRawData(int32_t channel, uint8_t* raw) {
  std::memset(raw, 0, kRawImageSize);
  return Call<int32_t(int32_t, uint8_t*)>(FpFunction::LIVESCAN_GetFPRawData,
                                          {"LIVESCAN_GetFPRawData"}, channel, raw);
}

int32_t LiveScanEndCapture(int32_t channel) {
  return Call<int32_t(int32_t)>(FpFunction::LIVESCAN_EndCapture, {"LIVESCAN_EndCapture"},
                                channel);
}

int32_t LiveScanGetDesc(uint8_t* desc, std::string* text) {
  std::memset(desc, 0, kDescSize);
  text->clear();
  int32_t result =
      Call<int32_t(uint8_t*)>(FpFunction::LIVESCAN_GetDesc, {"LIVESCAN_GetDesc"}, desc);
  if (result != 1) return result;
  // 16-bit little-endian characters; their low bytes are the text.
  for (size_t i = 0; i < kDescSize; i += 2) {
    if (desc[i] == 0) break;
    text->push_back(static_cast<char>(desc[i]));
  }
  return result;
}

int32_t FpBegin() { return Call<int32_t()>(FpFunction::FP_Begin, {"FP_Begin"}); }

int32_t FpFeatureExtract(uint8_t scanner_type, uint8_t finger, const uint8_t* raw,
                         uint8_t* feature) {
  std::memset(feature, 0, kFeatureSize);
  return Call<int32_t(uint8_t, uint8_t, const uint8_t*, uint8_t*)>(
      FpFunction::FP_FeatureExtract, {"FP_FeatureExtract"}, scanner_type, finger, raw, feature);
}

int32_t FpFeatureMatch(const uint8_t* first, const uint8_t* second, float* similarity) {
  *similarity = 0;
  MarkUnresolved(FpFunction::FP_FeatureMatch, similarity);
  return Call<int32_t(const uint8_t*, const uint8_t*, float*)>(
      FpFunction::FP_FeatureMatch, {"FP_FeatureMatch", false, " "}, first, second, similarity);
}

int32_t FpGetQualityScore(const uint8_t* raw, int32_t* quality) {
  *quality = 0;
  MarkUnresolved(FpFunction::FP_GetQualityScore, quality);
  return Call<int32_t(const uint8_t*, int32_t*)>(FpFunction::FP_GetQualityScore,
                                                 {"FP_GetQualityScore("}, raw, quality);
}

int32_t FpEnd() { return Call<int32_t()>(FpFunction::FP_End, {"FP_End"}); }

}  // namespace pelquin::fingerprint
