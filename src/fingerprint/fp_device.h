// The scanner as the endpoints use it: open, capture one finger into a raw
// image, a quality and a 512-byte feature, close. Each takes the reader
// hold: the scanner's state (FpCode, fpDataRaw, fpFeature, whether it is
// loaded and open) is the held state.
#pragma once

#include <cstdint>
#include <string>

#include "device/reader_hold.h"

namespace pelquin::fingerprint {

struct FpResult {
  int32_t code = 0;
  int32_t quality = 0;
  std::string message;
};

// Loads the libraries on first use (again after a failed load), then opens
// the scanner: 1 and its channel, brightness, contrast and size on success.
FpResult InitFp(device::ReaderHold& hold);
// Closes the scanner whatever its state.
void CloseFp(device::ReaderHold& hold);
// One capture with `finger` as the finger code: 1 and "采集成功" with the
// quality when a feature was extracted.
FpResult GetFpData(device::ReaderHold& hold, int32_t finger);

}  // namespace pelquin::fingerprint
