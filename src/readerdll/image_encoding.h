// The portrait as image text: a BMP re-encoded as JPEG at a quality, or kept
// as it is, then written out as base64.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace pelquin::readerdll {

// Qualities 1 to 100 ask for JPEG at that quality; this one keeps the BMP
// file byte for byte.
inline constexpr int kKeepBmpQuality = 101;

struct CompressedImage {
  std::string jpeg_path;  // where the JPEG was (or was to be) written
  platform::Status error;  // ok on success
};

// Decodes the BMP at `bmp_path` and writes it as JPEG at `quality` (1 to
// 100) beside it: a final ".bmp" (lower case exactly) is replaced by ".jpg",
// any other path gets ".jpg" appended. A BMP that cannot be read or decoded
// fails before anything is written.
CompressedImage compressBmp(const std::string& bmp_path, int quality);

// The base64 text of the image at `path`: the file itself for
// kKeepBmpQuality, else the JPEG compressBmp makes of it. The encoded file
// is removed afterwards. Empty text when the JPEG step fails (logged as
// "compressBmp fail,err= <reason>", with `card_number`, which the file is
// named by, masked); a missing or unreadable file gives the encoding of no
// bytes, which is empty text too.
std::string Img2Base64(const std::string& path, int quality, std::string_view card_number = {});

}  // namespace pelquin::readerdll
