// The stand-in fingerprint algorithm library ("ID_Fpr.dll"): quality
// scores, 512-byte features and their similarity, all from sim/core/finger.
// 1 is success.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/finger.h"
#include "sim/core/reader_device.h"
#include "sim/core/sim_state.h"
#include "sim/core/unload_record.h"
#include "sim/libs/export.h"

namespace {

// A global object, so it is constructed when the library is loaded and destroyed when it is
// unloaded; the destructor is what writes the record.
pelquin::sim::UnloadRecord unload_record("ID_Fpr.dll");

using pelquin::sim::DeviceCall;

constexpr int kOk = 1;
constexpr int kBadArgument = -2;

// The whole body of the exports that have no results to compute: an injected code is returned as
// it stands, otherwise success.
int Simple(const char* function) {
  DeviceCall call(function, "");
  if (auto code = call.Injected()) return *code;
  return call.Finish(kOk);
}

// The score of an image: when it is the image of the finger on the
// scanner, exactly the quality that finger was placed with (integrators
// test their wait scores with it); any other image is scored from its
// contrast. The finger's image is drawn afresh only when the finger changed.
int ScanScore(const unsigned char* image, pelquin::sim::SimState& state) {
  // These statics are shared by all callers in the process and are touched only under the mutex.
  // They outlive the finger's removal, so placing the same finger again reuses the image.
  static std::mutex mutex;
  static std::optional<pelquin::sim::PlacedFinger> drawn;
  static std::vector<uint8_t> drawn_image;
  const std::optional<pelquin::sim::PlacedFinger> placed = state.Finger();
  if (placed) {
    std::lock_guard<std::mutex> lock(mutex);
    // All three fields go into the drawn image, so a change in any one makes the cached copy
    // stale.
    if (!drawn || drawn->person != placed->person || drawn->position != placed->position ||
        drawn->quality != placed->quality) {
      drawn_image = pelquin::sim::FingerImage(placed->person, placed->position, placed->quality);
      drawn = placed;
    }
    // The match must be exact: one changed byte sends the image to the contrast score below. The
    // caller's image must hold at least as many bytes as the drawn one.
    if (std::memcmp(image, drawn_image.data(), drawn_image.size()) == 0) return placed->quality;
  }
  return pelquin::sim::QualityScore(image);
}

std::string Similarity(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "similarity=%.3f", static_cast<double>(value));
  return text;
}

}  // namespace

// A null `version` is accepted and still gives success; otherwise the buffer needs room for four
// bytes.
PELQUIN_SIM_EXPORT int FP_GetVersion(unsigned char* version) {
  DeviceCall call("FP_GetVersion", "");
  if (auto code = call.Injected()) return *code;
  if (version != nullptr) std::memcpy(version, "\x01\x00\x00\x00", 4);
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int FP_Begin() { return Simple("FP_Begin"); }
PELQUIN_SIM_EXPORT int FP_End() { return Simple("FP_End"); }

PELQUIN_SIM_EXPORT int FP_FeatureExtract(unsigned char scanner_type, unsigned char finger,
                                         const unsigned char* image, unsigned char* feature) {
  DeviceCall call("FP_FeatureExtract", "type=" + std::to_string(scanner_type) +
                                           " finger=" + std::to_string(finger));
  // The injected code is looked up before the arguments are checked, so it wins even over null
  // pointers, and the output is left untouched.
  if (auto code = call.Injected()) return *code;
  if (image == nullptr || feature == nullptr) return call.Finish(kBadArgument);
  std::vector<uint8_t> extracted = pelquin::sim::ExtractFeature(image, finger);
  // Byte 6 of the feature carries the quality score. Going through ScanScore makes it agree with
  // what FP_GetQualityScore reports for the same image while the placed finger stays the same.
  extracted[6] = static_cast<uint8_t>(ScanScore(image, call.state()));
  std::memcpy(feature, extracted.data(), extracted.size());
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int FP_FeatureMatch(const unsigned char* first, const unsigned char* second,
                                       float* similarity) {
  // Checked before anything else because the comparison below reads both features ahead of the
  // injection lookup. With a null pointer the result is therefore kBadArgument, whatever failure
  // is injected.
  if (first == nullptr || second == nullptr || similarity == nullptr) {
    DeviceCall call("FP_FeatureMatch", "");
    return call.Finish(kBadArgument);
  }
  const float value = pelquin::sim::FeatureSimilarity(first, second);
  // Created only after the comparison, because its detail text carries the value, for example
  // "similarity=0.500". An injected code still returns before the caller's `similarity` is
  // written.
  DeviceCall call("FP_FeatureMatch", Similarity(value));
  if (auto code = call.Injected()) return *code;
  *similarity = value;
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int FP_ImageMatch(const unsigned char* image, const unsigned char* feature,
                                     float* similarity) {
  DeviceCall call("FP_ImageMatch", "");
  if (auto code = call.Injected()) return *code;
  if (image == nullptr || feature == nullptr || similarity == nullptr) return call.Finish(kBadArgument);
  // The caller names no finger, so 0 is passed. The feature exists only for this comparison, and
  // its byte 6 is not replaced with the scan score as in FP_FeatureExtract.
  std::vector<uint8_t> extracted = pelquin::sim::ExtractFeature(image, 0);
  *similarity = pelquin::sim::FeatureSimilarity(extracted.data(), feature);
  return call.Finish(kOk);
}

// The arguments are not read, so null pointers are accepted, and `size` and `out` keep what the
// caller put there.
PELQUIN_SIM_EXPORT int FP_Compress(unsigned char scanner_type, unsigned char finger,
                                   const unsigned char* image, int ratio, int* size,
                                   unsigned char* out) {
  return Simple("FP_Compress");
}

PELQUIN_SIM_EXPORT int FP_Decompress(const unsigned char* in, int size, unsigned char* image) {
  return Simple("FP_Decompress");
}

// Gives the placed finger's own quality when the image is exactly that finger's, so a test can
// choose the score by how it places the finger.
PELQUIN_SIM_EXPORT int FP_GetQualityScore(const unsigned char* image, int* score) {
  DeviceCall call("FP_GetQualityScore", "");
  if (auto code = call.Injected()) return *code;
  if (image == nullptr || score == nullptr) return call.Finish(kBadArgument);
  *score = ScanScore(image, call.state());
  return call.Finish(kOk);
}

// As with FP_Compress, success says nothing about the buffer: `feature` is not written.
PELQUIN_SIM_EXPORT int FP_GenFeatureFromEmpty1(unsigned char scanner_type, unsigned char finger,
                                               unsigned char* feature) {
  return Simple("FP_GenFeatureFromEmpty1");
}

PELQUIN_SIM_EXPORT int FP_GenFeatureFromEmpty2(unsigned char finger, unsigned char* feature) {
  return Simple("FP_GenFeatureFromEmpty2");
}
