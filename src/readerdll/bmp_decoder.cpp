/*
 * Turns the bytes of an uncompressed BMP file into tightly packed rows running from the top.
 * ReadHeader first brings the short and the long header forms into one Header, and DecodeBmp then
 * checks size, compression, depth, palette and pixel range in that order. The output image is
 * touched only after all these checks have passed, so a refused file leaves it as it was. The
 * copying loop relies on them too and does no range checks itself.
 */
#include "readerdll/bmp_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace pelquin::readerdll {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;  // the old OS/2 form: 16-bit sizes
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPlainRgb = 0;         // BI_RGB
constexpr uint32_t kColourMasks = 3;      // BI_BITFIELDS

// Little-endian, with no range check: the caller must know that the bytes are there. The step
// through unsigned char stops a byte such as 0xFF from being sign-extended into the higher bits.
uint32_t Read16(std::string_view bytes, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) | b(1) << 8;
}

uint32_t Read32(std::string_view bytes, size_t at) { return Read16(bytes, at) | Read16(bytes, at + 2) << 16; }

platform::Status Bad(const std::string& why) { return platform::Status::Invalid("BMP: " + why); }

struct Header {
  uint32_t pixel_offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0;
  int64_t height = 0;  // negative: rows from the top
  uint32_t bits = 0;
  uint32_t compression = kPlainRgb;
  uint32_t palette_entries = 0;
};

platform::Status ReadHeader(std::string_view bytes, Header* h) {
  // Demanding 18 bytes covers both the magic and the header size field, and keeps the subtraction
  // below from going under zero.
  if (bytes.size() < kFileHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M')
    return Bad("not a BMP file");
  h->pixel_offset = Read32(bytes, 10);
  h->header_size = Read32(bytes, kFileHeaderSize);
  // Sizes from 13 to 39 are refused; longer headers pass, because their first 40 bytes are read
  // the same way as the 40-byte form.
  if (h->header_size != kCoreHeaderSize && h->header_size < kInfoHeaderSize)
    return Bad("unknown header of " + std::to_string(h->header_size) + " bytes");
  // Without a sum that a size near 4 GiB could wrap where size_t has 32 bits.
  if (bytes.size() - kFileHeaderSize < h->header_size) return Bad("file cut short in its header");
  const size_t at = kFileHeaderSize;
  if (h->header_size == kCoreHeaderSize) {
    h->width = Read16(bytes, at + 4);
    h->height = Read16(bytes, at + 6);
    h->bits = Read16(bytes, at + 10);
  } else {
    // The cast to a signed type comes before widening, so 0xFFFFFFFE becomes -2 and not
    // 4294967294.
    h->width = static_cast<int32_t>(Read32(bytes, at + 4));
    h->height = static_cast<int32_t>(Read32(bytes, at + 8));
    h->bits = Read16(bytes, at + 14);
    h->compression = Read32(bytes, at + 16);
    h->palette_entries = Read32(bytes, at + 32);
  }
  return platform::Status::Ok();
}

// The 32-bit masks that put the bytes in blue, green, red order, the only
// masked layout written in practice besides the plain one.
bool UsualColourMasks(std::string_view bytes, const Header& h) {
  // Right after the short info header, or at the same place inside a longer one.
  const size_t masks = kFileHeaderSize + kInfoHeaderSize;
  // A long header may have passed ReadHeader without the file holding 66 bytes, so the masks need
  // a check of their own.
  if (bytes.size() < masks + 12) return false;
  return Read32(bytes, masks) == 0x00FF0000 && Read32(bytes, masks + 4) == 0x0000FF00 &&
         Read32(bytes, masks + 8) == 0x000000FF;
}

}  // namespace

platform::Status DecodeBmp(std::string_view bytes, BmpImage* image) {
  Header h;
  if (platform::Status s = ReadHeader(bytes, &h); !s.ok()) return s;

  const bool top_down = h.height < 0;
  const int64_t width = h.width;
  // Taken in 64 bits, so even a height of -2147483648 has a positive counterpart, and the product
  // below cannot overflow.
  const int64_t height = std::llabs(h.height);
  if (width <= 0 || height <= 0) return Bad("empty picture");
  if (width * height > kMaxBmpPixels) return Bad("picture too large");

  if (h.bits == 32 && h.compression == kColourMasks && !UsualColourMasks(bytes, h))
    return Bad("unusual colour masks");
  const bool supported_compression =
      h.compression == kPlainRgb || (h.bits == 32 && h.compression == kColourMasks);
  if (!supported_compression) return Bad("compressed pictures are not supported");
  if (h.bits != 8 && h.bits != 24 && h.bits != 32)
    return Bad(std::to_string(h.bits) + " bits a pixel are not supported");

  // The palette of an 8-bit picture: blue, green, red (and a spare byte
  // unless the header is the old short one).
  std::vector<unsigned char> palette_bgr;
  bool gray_palette = true;
  if (h.bits == 8) {
    const size_t entry_size = h.header_size == kCoreHeaderSize ? 3 : 4;
    uint32_t entries = h.palette_entries == 0 ? 256 : h.palette_entries;
    if (entries > 256) return Bad("palette too large");
    const size_t palette_at = kFileHeaderSize + h.header_size;
    if (bytes.size() < palette_at + entries * entry_size) return Bad("file cut short in its palette");
    // Always room for 256 entries, filled with black: a pixel index beyond the entries in the file
    // then still reads inside the table.
    palette_bgr.assign(256 * 3, 0);
    for (uint32_t i = 0; i < entries; ++i) {
      for (size_t c = 0; c < 3; ++c)
        palette_bgr[i * 3 + c] = static_cast<unsigned char>(bytes[palette_at + i * entry_size + c]);
      const unsigned char* e = &palette_bgr[i * 3];
      if (e[0] != e[1] || e[1] != e[2]) gray_palette = false;
    }
  }

  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits give (72 + 31) / 32 * 4 = 12,
  // that is 9 bytes of colour and 3 of padding.
  const size_t stride = static_cast<size_t>((width * h.bits + 31) / 32 * 4);
  // The offset is compared on its own first, so the subtraction cannot go below zero.
  if (h.pixel_offset > bytes.size() || bytes.size() - h.pixel_offset < stride * height)
    return Bad("file cut short in its pixels");

  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  size_t out_pixel = 0;
  switch (h.bits) {
    case 8: image->format = gray_palette ? BmpPixels::kGray : BmpPixels::kBgr; break;
    case 24: image->format = BmpPixels::kBgr; break;
    default: image->format = BmpPixels::kBgrx; break;
  }
  out_pixel = image->format == BmpPixels::kGray ? 1 : image->format == BmpPixels::kBgr ? 3 : 4;
  const size_t out_row = out_pixel * static_cast<size_t>(width);
  image->pixels.assign(out_row * static_cast<size_t>(height), 0);

  for (int64_t y = 0; y < height; ++y) {
    // A bottom-up file stores the lowest row first, so for a height of 2 output row 0 comes from
    // stored row 1.
    const int64_t source_row = top_down ? y : height - 1 - y;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data()) + h.pixel_offset +
                     static_cast<size_t>(source_row) * stride;
    unsigned char* out = image->pixels.data() + static_cast<size_t>(y) * out_row;
    if (h.bits != 8) {
      // Copies out_row bytes and not stride, which leaves the padding behind.
      std::copy(in, in + out_row, out);
    } else if (image->format == BmpPixels::kGray) {
      // Goes through the palette, since gray entries need not be in order of brightness. The three
      // colours of each entry are equal, so the first one will do.
      for (int64_t x = 0; x < width; ++x) out[x] = palette_bgr[in[x] * 3];
    } else {
      for (int64_t x = 0; x < width; ++x)
        std::copy_n(&palette_bgr[in[x] * 3], 3, out + x * 3);
    }
  }
  return platform::Status::Ok();
}

}  // namespace pelquin::readerdll
