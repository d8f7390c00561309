// One thin call per library function the service uses, each with the one
// wrapper rule: an unresolved function gives -100 (and -100 for its out
// values) without a call or a log line; otherwise the call's system error,
// when there is one, is logged with the function's own line.
#pragma once

#include <cstdint>
#include <string>

#include "device/reader_state.h"

namespace pelquin::fingerprint {

// What every wrapper gives for a function that was not resolved.
inline constexpr int32_t kNotResolved = -100;

// The scanner's raw image: 256 x 360 gray pixels, top row first. The
// buffers of the last capture are the reader state's, so their sizes are
// set there.
inline constexpr int kImageWidth = device::kFpImageWidth;
inline constexpr int kImageHeight = device::kFpImageHeight;
inline constexpr size_t kRawImageSize = device::kFpRawImageSize;
inline constexpr size_t kFeatureSize = device::kFpFeatureSize;
inline constexpr size_t kDescSize = 1024;

int32_t LiveScanInit();
int32_t LiveScanClose();
int32_t LiveScanGetChannelCount();
int32_t LiveScanGetBright(int32_t channel, int32_t* bright);
int32_t LiveScanGetContrast(int32_t channel, int32_t* contrast);
int32_t LiveScanGetMaxImageSize(int32_t channel, int32_t* width, int32_t* height);
int32_t LiveScanBeginCapture(int32_t channel);
// Zeroes `raw` (kRawImageSize bytes) before the call.
int32_t LiveScanGetFPRawData(int32_t channel, uint8_t* raw);
int32_t LiveScanEndCapture(int32_t channel);
// Zeroes `desc` (kDescSize bytes) before the call; `text` gets the
// description when the result is 1: the low byte of each 16-bit unit, up to
// the first zero, at most 512 characters.
int32_t LiveScanGetDesc(uint8_t* desc, std::string* text);

int32_t FpBegin();
// Zeroes `feature` (kFeatureSize bytes) before the call.
int32_t FpFeatureExtract(uint8_t scanner_type, uint8_t finger, const uint8_t* raw,
                         uint8_t* feature);
int32_t FpFeatureMatch(const uint8_t* first, const uint8_t* second, float* similarity);
int32_t FpGetQualityScore(const uint8_t* raw, int32_t* quality);
int32_t FpEnd();

}  // namespace pelquin::fingerprint
