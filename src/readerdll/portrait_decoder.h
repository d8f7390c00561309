// The portrait decoder of WltRS.dll: GetBmp turns a portrait block file
// into a BMP file beside it.
#pragma once

#include <cstdint>
#include <string>

#include "readerdll/reader_call.h"

namespace pelquin::readerdll {

// What the service always tells the decoder, whatever the reader port.
inline constexpr int32_t kPortraitDecodeKind = 2;
// The decoder's result when the BMP stands beside the block file.
inline constexpr int32_t kPortraitDecoded = 1;

bool PortraitDecoderLoaded();

// Calls GetBmp with the block file's path in GBK and kPortraitDecodeKind.
// On kPortraitDecoded the decoded portrait stands beside the block file with
// ".bmp" in place of ".wlt". An unresolved GetBmp gives its not-loaded code
// (11001) without a call. The caller logs a failure, with the system error
// the outcome carries.
CallOutcome GetBmp(const std::string& wlt_path_gbk);

}  // namespace pelquin::readerdll
