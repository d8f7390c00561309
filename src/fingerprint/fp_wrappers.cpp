/*
 * Calls the fingerprint libraries' functions, each on the scanner's own thread with a deadline. A
 * wrapper clears the caller's out values, puts inputs and out cells into shared memory that the
 * call co-owns, and copies results back only when the call answered. This way a call that hangs
 * past its deadline never touches the caller's buffers. CallKeeping is the one path to the
 * libraries; Call is its short form for functions that take no pointers. LoadFpDll must have
 * resolved the functions first, otherwise the wrappers give -100.
 */
#include "fingerprint/fp_wrappers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

#include "binding/error_messages.h"
#include "binding/library_call.h"
#include "device/family_call.h"
#include "fingerprint/fp_dll.h"

namespace pelquin::fingerprint {

namespace {

using binding::CallOutcome;
using binding::WrapperLog;

// The wrapper rule once: nothing but -100 when unresolved, else the call on
// the scanner's thread with its system error logged under `log`, or the
// scanner's no-answer code. Pointer arguments point into `keep`, which the
// call owns: a capture that hangs past its deadline writes only there.
template <typename Signature, typename... Args>
int32_t CallKeeping(FpFunction function, const WrapperLog& log, std::shared_ptr<const void> keep,
                    Args... args) {
  // Read once, so the address tested is the address called.
  void* entry = FpEntry(function);
  if (entry == nullptr) return kNotResolved;
  platform::Env* env = FpEnv();
  // The arguments, raw pointers included, are passed by value; it is `keep` that holds the memory
  // behind them alive once this function has returned without an answer.
  CallOutcome outcome = device::CallOnFamilyThread<Signature>(
      device::Family::kScanner, FpFunctionName(function), env, std::move(keep), entry, args...);
  // A call without an answer may still be running, so it has no system error to log yet.
  if (outcome.answered) binding::LogSystemError(env, log, outcome.result, outcome.system_error);
  return outcome.result;
}

template <typename Signature, typename... Args>
int32_t Call(FpFunction function, const WrapperLog& log, Args... args) {
  // Call hands over a null `keep`, so nothing would hold a pointer's memory alive for a call that
  // outlasts its caller.
  static_assert((!std::is_pointer_v<Args> && ...),
                "a pointer argument must point into memory the call keeps");
  return CallKeeping<Signature>(function, log, nullptr, args...);
}

// An unresolved function's -100 counts as answered, so the wrappers copy their cells back in that
// case too.
bool Answered(int32_t result) { return result != binding::kScannerNoAnswer; }

// Sets every out value to -100 when the function is not resolved, so a
// missing function reads the same everywhere.
template <typename T>
void MarkUnresolved(FpFunction function, T* value) {
  // For FpFeatureMatch T is float and the value becomes -100.0f.
  if (FpEntry(function) == nullptr && value != nullptr) *value = static_cast<T>(kNotResolved);
}

// One or two out cells of a call, owned by the call.
template <typename T>
struct Cells {
  T first{};
  T second{};
};

// A copy of a buffer the library reads, owned by the call.
template <size_t N>
std::shared_ptr<std::array<uint8_t, N>> Copied(const uint8_t* bytes) {
  auto copy = std::make_shared<std::array<uint8_t, N>>();
  std::memcpy(copy->data(), bytes, N);
  return copy;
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
  auto cells = std::make_shared<Cells<int32_t>>();
  // The cell starts from the marked value because it is copied back after an unresolved call as
  // well. With the function missing, *bright is -100, the cell takes -100, the result is -100 and
  // the copy below writes -100 again; a cell left at 0 would wipe the mark.
  cells->first = *bright;
  int32_t result = CallKeeping<int32_t(int32_t, int32_t*)>(
      FpFunction::LIVESCAN_GetBright, {"LIVESCAN_GetBright"}, cells, channel, &cells->first);
  // Without an answer the late call may still write the cell, so it is not read and *bright keeps
  // its 0.
  if (Answered(result)) *bright = cells->first;
  return result;
}

int32_t LiveScanGetContrast(int32_t channel, int32_t* contrast) {
  *contrast = 0;
  MarkUnresolved(FpFunction::LIVESCAN_GetContrast, contrast);
  auto cells = std::make_shared<Cells<int32_t>>();
  cells->first = *contrast;
  int32_t result = CallKeeping<int32_t(int32_t, int32_t*)>(
      FpFunction::LIVESCAN_GetContrast, {"LIVESCAN_GetContrast"}, cells, channel, &cells->first);
  if (Answered(result)) *contrast = cells->first;
  return result;
}

int32_t LiveScanGetMaxImageSize(int32_t channel, int32_t* width, int32_t* height) {
  *width = *height = 0;
  // Both out values depend on the same function, so they are marked together and both cells start
  // from them.
  MarkUnresolved(FpFunction::LIVESCAN_GetMaxImageSize, width);
  MarkUnresolved(FpFunction::LIVESCAN_GetMaxImageSize, height);
  auto cells = std::make_shared<Cells<int32_t>>();
  cells->first = *width;
  cells->second = *height;
  int32_t result = CallKeeping<int32_t(int32_t, int32_t*, int32_t*)>(
      FpFunction::LIVESCAN_GetMaxImageSize, {"LIVESCAN_GetMaxImageSize"}, cells, channel,
      &cells->first, &cells->second);
  if (Answered(result)) {
    *width = cells->first;
    *height = cells->second;
  }
  return result;
}

int32_t LiveScanBeginCapture(int32_t channel) {
  return Call<int32_t(int32_t)>(FpFunction::LIVESCAN_BeginCapture, {"LIVESCAN_BeginCapture"},
                                channel);
}

int32_t LiveScanGetFPRawData(int32_t channel, uint8_t* raw) {
  // Cleared first so that a capture without an answer leaves a black image, not the previous
  // finger's.
  std::memset(raw, 0, kRawImageSize);
  // 256 * 360 = 92160 bytes, zeroed by make_shared.
  auto image = std::make_shared<std::array<uint8_t, kRawImageSize>>();
  int32_t result = CallKeeping<int32_t(int32_t, uint8_t*)>(
      FpFunction::LIVESCAN_GetFPRawData, {"LIVESCAN_GetFPRawData"}, image, channel, image->data());
  // Copied for any answer, a failing result included: `raw` then holds whatever the library wrote,
  // or zeros.
  if (Answered(result)) std::memcpy(raw, image->data(), kRawImageSize);
  return result;
}

int32_t LiveScanEndCapture(int32_t channel) {
  return Call<int32_t(int32_t)>(FpFunction::LIVESCAN_EndCapture, {"LIVESCAN_EndCapture"},
                                channel);
}

int32_t LiveScanGetDesc(uint8_t* desc, std::string* text) {
  std::memset(desc, 0, kDescSize);
  text->clear();
  auto buffer = std::make_shared<std::array<uint8_t, kDescSize>>();
  int32_t result = CallKeeping<int32_t(uint8_t*)>(FpFunction::LIVESCAN_GetDesc,
                                                  {"LIVESCAN_GetDesc"}, buffer, buffer->data());
  if (!Answered(result)) return result;
  std::memcpy(desc, buffer->data(), kDescSize);
  // The raw bytes are handed over for any answer, the text only for result 1; otherwise `text`
  // stays empty.
  if (result != 1) return result;
  // 16-bit little-endian characters; their low bytes are the text.
  for (size_t i = 0; i < kDescSize; i += 2) {
    // Only the low byte is tested and kept: 41 00 42 00 00 00 gives "AB", and a character whose
    // low byte is zero ends the text whatever its high byte.
    if (desc[i] == 0) break;
    text->push_back(static_cast<char>(desc[i]));
  }
  return result;
}

int32_t FpBegin() { return Call<int32_t()>(FpFunction::FP_Begin, {"FP_Begin"}); }

int32_t FpFeatureExtract(uint8_t scanner_type, uint8_t finger, const uint8_t* raw,
                         uint8_t* feature) {
  // Cleared first, so no answer leaves zeros and not the feature of an earlier capture.
  std::memset(feature, 0, kFeatureSize);
  // Image and feature share one block, so a single owner keeps both the library's input and its
  // output alive. The image is a copy: the caller may reuse its buffer while a late call still
  // reads this one.
  struct Frame {
    std::array<uint8_t, kRawImageSize> raw;
    std::array<uint8_t, kFeatureSize> feature{};
  };
  auto frame = std::make_shared<Frame>();
  std::memcpy(frame->raw.data(), raw, kRawImageSize);
  int32_t result = CallKeeping<int32_t(uint8_t, uint8_t, const uint8_t*, uint8_t*)>(
      FpFunction::FP_FeatureExtract, {"FP_FeatureExtract"}, frame, scanner_type, finger,
      static_cast<const uint8_t*>(frame->raw.data()), frame->feature.data());
  if (Answered(result)) std::memcpy(feature, frame->feature.data(), kFeatureSize);
  return result;
}

int32_t FpFeatureMatch(const uint8_t* first, const uint8_t* second, float* similarity) {
  *similarity = 0;
  MarkUnresolved(FpFunction::FP_FeatureMatch, similarity);
  // Both features are copied in, kFeatureSize bytes each, so the caller's arrays need to live only
  // until this function returns.
  struct Frame {
    std::array<uint8_t, kFeatureSize> first;
    std::array<uint8_t, kFeatureSize> second;
    float similarity = 0;
  };
  auto frame = std::make_shared<Frame>();
  std::memcpy(frame->first.data(), first, kFeatureSize);
  std::memcpy(frame->second.data(), second, kFeatureSize);
  // Carries the -100 mark through the copy back, as in LiveScanGetBright.
  frame->similarity = *similarity;
  int32_t result = CallKeeping<int32_t(const uint8_t*, const uint8_t*, float*)>(
      FpFunction::FP_FeatureMatch, {"FP_FeatureMatch", false, " "}, frame,
      static_cast<const uint8_t*>(frame->first.data()),
      static_cast<const uint8_t*>(frame->second.data()), &frame->similarity);
  if (Answered(result)) *similarity = frame->similarity;
  return result;
}

int32_t FpGetQualityScore(const uint8_t* raw, int32_t* quality) {
  *quality = 0;
  MarkUnresolved(FpFunction::FP_GetQualityScore, quality);
  struct Frame {
    std::array<uint8_t, kRawImageSize> raw;
    int32_t quality = 0;
  };
  auto frame = std::make_shared<Frame>();
  std::memcpy(frame->raw.data(), raw, kRawImageSize);
  // Same seeding: when the function is missing, the quality comes back as -100, not 0, which
  // GetFpData would take for a failed look.
  frame->quality = *quality;
  int32_t result = CallKeeping<int32_t(const uint8_t*, int32_t*)>(
      FpFunction::FP_GetQualityScore, {"FP_GetQualityScore("}, frame,
      static_cast<const uint8_t*>(frame->raw.data()), &frame->quality);
  if (Answered(result)) *quality = frame->quality;
  return result;
}

int32_t FpEnd() { return Call<int32_t()>(FpFunction::FP_End, {"FP_End"}); }

}  // namespace pelquin::fingerprint
