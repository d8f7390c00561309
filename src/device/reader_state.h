// What the reader lock guards: the buffers and records a device operation
// leaves for the next one. Only a ReaderHold reaches it, so code that has
// not taken the lock cannot touch it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/card_msg.h"

namespace pelquin::device {

// The portrait block a card read delivers, as the reader's library fills it.
inline constexpr size_t kPortraitBlockSize = 1024;
// The scanner's raw image (256 x 360 gray pixels) and its feature.
inline constexpr int kFpImageWidth = 256;
inline constexpr int kFpImageHeight = 360;
inline constexpr size_t kFpRawImageSize = size_t{kFpImageWidth} * kFpImageHeight;
inline constexpr size_t kFpFeatureSize = 512;

// The raw image and the feature of a capture.
struct FpCapture {
  std::array<uint8_t, kFpRawImageSize> fpDataRaw{};
  std::array<uint8_t, kFpFeatureSize> fpFeature{};
};

struct ReaderState {
  // The identity record of the last card read.
  CardMsg RCardMsg;
  // The portrait block of the last successful read.
  std::array<uint8_t, kPortraitBlockSize> RWltBuf{};
  // The SAM ID text of the last successful security-module number query.
  std::string RSAMID;

  // The scanner type code of the last open: the first byte of its description.
  uint8_t FpCode = 0;
  // The raw image and the feature of the last capture, zeros before the
  // first. Made at their first use: a service that never sees a scanner
  // (most desks) keeps neither, and its start does not zero them.
  FpCapture& fpCapture() {
    if (fp_capture_ == nullptr) fp_capture_ = std::make_unique<FpCapture>();
    return *fp_capture_;
  }
  // The scanner's libraries have loaded; the scanner is open.
  bool fpLibLoaded = false;
  bool fpOpen = false;

 private:
  std::unique_ptr<FpCapture> fp_capture_;
};

}  // namespace pelquin::device
