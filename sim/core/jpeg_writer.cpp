/*
 * Copies a picture into tightly packed RGB rows and has TurboJPEG compress them in memory, without
 * chroma subsampling.
 */
#include "sim/core/jpeg_writer.h"

#include <turbojpeg.h>

#include <cstdint>
#include <vector>

namespace pelquin::sim {

std::string EncodeJpeg(const Picture& picture, int quality) {
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<size_t>(picture.width()) * picture.height() * 3);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      Rgb p = picture.At(x, y);
      rgb.insert(rgb.end(), {p.r, p.g, p.b});
    }
  }
  tjhandle encoder = tjInitCompress();
  if (encoder == nullptr) return "";
  // Starting from null makes the library allocate the output itself. It must therefore go back
  // through tjFree, after its bytes are copied into `file`.
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  int failed = tjCompress2(encoder, rgb.data(), picture.width(), picture.width() * 3,
                           picture.height(), TJPF_RGB, &jpeg, &jpeg_size, TJSAMP_444, quality,
                           TJFLAG_ACCURATEDCT);
  std::string file;
  if (failed == 0 && jpeg != nullptr) file.assign(reinterpret_cast<char*>(jpeg), jpeg_size);
  tjFree(jpeg);
  tjDestroy(encoder);
  return file;
}

}  // namespace pelquin::sim
