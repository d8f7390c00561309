// JPEG encoding of a picture, for the stand-in card-face renderer.
#pragma once

#include <string>

#include "sim/core/bmp.h"

namespace pelquin::sim {

// The JPEG file of `picture` at `quality` (1 to 100), or empty text when the
// encoder fails.
std::string EncodeJpeg(const Picture& picture, int quality);

}  // namespace pelquin::sim
