/*
 * Turns the bytes of a BMP file into a Picture, checking the header fields before it allocates or
 * reads pixels. Either row order in the file ends up as rows from the top, and a failed check
 * gives an empty result.
 */
#include "sim/core/bmp_reader.h"

#include <cstdint>
#include <cstdlib>

namespace pelquin::sim {
namespace {

uint32_t Le(std::string_view bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    // The step through uint8_t stops a signed char from extending its sign: byte 0x80 must add
    // 0x80, not 0xFFFFFF80.
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Large enough for any portrait, small enough that a damaged header cannot
// make the reader allocate without bound.
constexpr int64_t kMaxSide = 4096;

}  // namespace

std::optional<Picture> DecodeBmp(std::string_view file) {
  if (file.size() < 54 || file.substr(0, 2) != "BM") return std::nullopt;
  uint32_t data_offset = Le(file, 10, 4);
  int32_t width = static_cast<int32_t>(Le(file, 18, 4));
  int32_t signed_height = static_cast<int32_t>(Le(file, 22, 4));
  uint32_t bits = Le(file, 28, 2);
  uint32_t compression = Le(file, 30, 4);
  // BI_RGB, and BI_BITFIELDS for 32-bit files in the usual BGRA order.
  if (bits != 24 && bits != 32) return std::nullopt;
  if (compression != 0 && !(compression == 3 && bits == 32)) return std::nullopt;
  bool top_down = signed_height < 0;
  // Widened before the sign is dropped, since the lowest int32 has no positive counterpart in 32
  // bits.
  int64_t height = std::llabs(static_cast<int64_t>(signed_height));
  if (width <= 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;

  size_t bytes_per_pixel = bits / 8;
  size_t row_size = (static_cast<size_t>(width) * bytes_per_pixel + 3) / 4 * 4;
  // The offset is compared first so that the unsigned subtraction cannot wrap.
  if (data_offset > file.size() || file.size() - data_offset < row_size * height) {
    return std::nullopt;
  }
  Picture picture(width, static_cast<int>(height), Rgb{});
  for (int64_t row = 0; row < height; ++row) {
    int y = static_cast<int>(top_down ? row : height - 1 - row);
    size_t at = data_offset + static_cast<size_t>(row) * row_size;
    for (int x = 0; x < width; ++x, at += bytes_per_pixel) {
      // Stored as blue, green, red; a fourth byte in 32-bit files is skipped.
      picture.Set(x, y,
                  Rgb{static_cast<uint8_t>(file[at + 2]), static_cast<uint8_t>(file[at + 1]),
                      static_cast<uint8_t>(file[at])});
    }
  }
  return picture;
}

}  // namespace pelquin::sim
