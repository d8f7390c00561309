// Reads the BMP files a portrait decoder leaves: uncompressed 24- or 32-bit,
// rows bottom-up or top-down.
#pragma once

#include <optional>
#include <string_view>

#include "sim/core/bmp.h"

namespace pelquin::sim {

// The picture a BMP file holds, or nothing when the bytes are not an
// uncompressed 24- or 32-bit BMP of sane size.
std::optional<Picture> DecodeBmp(std::string_view file);

}  // namespace pelquin::sim
