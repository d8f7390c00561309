/*
 * Reduces a picture to 256 bits that tell where brightness falls from left to right, and scores
 * two such hashes by their differing bits. HashPicture decodes either format to one brightness
 * byte a pixel, averages those over a grid and compares neighbouring cells. Differences of
 * averages make the hash largely independent of picture size and overall brightness.
 */
#include "sim/face/image_hash.h"

#include <turbojpeg.h>

#include <algorithm>
#include <vector>

#include "sim/core/bmp_reader.h"

namespace pelquin::sim {

namespace {

constexpr int kColumns = 17;  // 16 differences a row
constexpr int kRows = 16;

struct Gray {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

std::optional<Gray> DecodeJpeg(std::string_view file) {
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) return std::nullopt;
  Gray gray;
  int subsampling = 0, colourspace = 0;
  auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  const unsigned long size = static_cast<unsigned long>(file.size());
  // The size limits are checked on the header alone, before the buffer is allocated, which keeps
  // it to 64 MiB at most.
  bool ok = tjDecompressHeader3(handle, bytes, size, &gray.width, &gray.height, &subsampling,
                                &colourspace) == 0 &&
            gray.width > 0 && gray.height > 0 && gray.width <= 8192 && gray.height <= 8192;
  if (ok) {
    gray.pixels.resize(static_cast<size_t>(gray.width) * gray.height);
    ok = tjDecompress2(handle, bytes, size, gray.pixels.data(), gray.width, 0, gray.height,
                       TJPF_GRAY, 0) == 0;
  }
  tjDestroy(handle);
  if (!ok) return std::nullopt;
  return gray;
}

std::optional<Gray> DecodeAny(std::string_view file) {
  // FF D8 is the marker that starts a JPEG file; everything else is tried as BMP.
  if (file.size() > 2 && static_cast<uint8_t>(file[0]) == 0xFF && static_cast<uint8_t>(file[1]) == 0xD8) {
    return DecodeJpeg(file);
  }
  auto picture = DecodeBmp(file);
  if (!picture) return std::nullopt;
  Gray gray{picture->width(), picture->height(), {}};
  gray.pixels.reserve(static_cast<size_t>(gray.width) * gray.height);
  for (int y = 0; y < gray.height; ++y) {
    for (int x = 0; x < gray.width; ++x) {
      Rgb c = picture->At(x, y);
      // The weights add up to 1000, so white stays 255 and the result fits a byte.
      gray.pixels.push_back(static_cast<uint8_t>((299 * c.r + 587 * c.g + 114 * c.b) / 1000));
    }
  }
  return gray;
}

}  // namespace

std::optional<ImageHash> HashPicture(std::string_view file) {
  auto gray = DecodeAny(file);
  if (!gray) return std::nullopt;
  // Mean brightness of a 17 x 16 grid, then whether each cell is brighter
  // than its right neighbour.
  double cells[kRows][kColumns] = {};
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      // Cell edges come from integer division: at width 100, column 0 covers 0 to 4 and column 1
      // covers 5 to 10. The max gives a picture narrower than 17 pixels at least one pixel a cell,
      // so neighbours may share it.
      const int x0 = c * gray->width / kColumns, x1 = std::max(x0 + 1, (c + 1) * gray->width / kColumns);
      const int y0 = r * gray->height / kRows, y1 = std::max(y0 + 1, (r + 1) * gray->height / kRows);
      double sum = 0;
      int n = 0;
      for (int y = y0; y < std::min(y1, gray->height); ++y) {
        for (int x = x0; x < std::min(x1, gray->width); ++x) {
          sum += gray->pixels[static_cast<size_t>(y) * gray->width + x];
          ++n;
        }
      }
      cells[r][c] = n > 0 ? sum / n : 0;
    }
  }
  ImageHash hash;
  for (int r = 0; r < kRows; ++r) {
    // Equal neighbours give 0, so an evenly coloured picture hashes to all zeros.
    for (int c = 0; c + 1 < kColumns; ++c) hash[r * 16 + c] = cells[r][c] > cells[r][c + 1];
  }
  return hash;
}

int MatchScore(const ImageHash& a, const ImageHash& b) {
  // Three differing bits score 94; from 50 on the max holds the score at 0.
  return std::max(0, 100 - 2 * static_cast<int>((a ^ b).count()));
}

}  // namespace pelquin::sim
