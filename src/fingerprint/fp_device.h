// The scanner as the endpoints use it: open, capture one finger into a raw
// image, a quality and a 512-byte feature, close. Every caller holds the
// reader lock, so the state below is only touched by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fingerprint/fp_wrappers.h"

namespace pelquin::fingerprint {

struct FpResult {
  int32_t code = 0;
  int32_t quality = 0;
  std::string message;
};

// The scanner type code of the last open: the first byte of its description.
extern uint8_t FpCode;
// The raw image and the feature of the last capture.
extern std::array<uint8_t, kRawImageSize> fpDataRaw;
extern std::array<uint8_t, kFeatureSize> fpFeature;

// Loads the libraries on first use (again after a failed load), then opens
// the scanner: 1 and its channel, brightness, contrast and size on success.
FpResult InitFp();
// Closes the scanner whatever its state.
void CloseFp();
// One capture with `finger` as the finger code: 1 and "采集成功" with the
// quality when a feature was extracted.
FpResult GetFpData(int32_t finger);

}  // namespace pelquin::fingerprint
