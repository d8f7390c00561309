/*
 * Paints simple shapes into an in-memory grid of RGB pixels and serialises that grid as a BMP
 * file. The shape methods walk a bounding box and pass each chosen pixel to Set, the one place
 * where painting is clipped. EncodeBmp24 appends to a string that only grows at its end, so the
 * order of its writes is the file layout.
 */
#include "sim/core/bmp.h"

namespace pelquin::sim {

namespace {

void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Whether (x, y) lies inside the ellipse; integer arithmetic keeps the
// drawing the same on every machine.
bool InEllipse(int x, int y, int cx, int cy, int rx, int ry) {
  if (rx <= 0 || ry <= 0) return false;
  int64_t dx = x - cx, dy = y - cy;
  // The ellipse equation multiplied out by both squared half-axes, so nothing is divided; the
  // 64-bit operands keep the products from overflowing int.
  return dx * dx * ry * ry + dy * dy * rx * rx <= int64_t{rx} * rx * ry * ry;
}

}  // namespace

Picture::Picture(int width, int height, Rgb fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width * height), fill) {}

void Picture::Set(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y * width_ + x)] = colour;
}

void Picture::FillEllipse(int cx, int cy, int rx, int ry, Rgb colour) {
  for (int y = cy - ry; y <= cy + ry; ++y) {
    for (int x = cx - rx; x <= cx + rx; ++x) {
      if (InEllipse(x, y, cx, cy, rx, ry)) Set(x, y, colour);
    }
  }
}

void Picture::StrokeEllipse(int cx, int cy, int rx, int ry, int thickness, Rgb colour) {
  for (int y = cy - ry; y <= cy + ry; ++y) {
    for (int x = cx - rx; x <= cx + rx; ++x) {
      // The ring grows inward from the given half-axes. Once the thickness reaches either
      // half-axis the inner ellipse is empty and the whole shape is filled.
      if (InEllipse(x, y, cx, cy, rx, ry) &&
          !InEllipse(x, y, cx, cy, rx - thickness, ry - thickness)) {
        Set(x, y, colour);
      }
    }
  }
}

void Picture::FillRect(int x, int y, int w, int h, Rgb colour) {
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) Set(col, row, colour);
  }
}

std::string EncodeBmp24(const Picture& picture) {
  // Rounds the row up to a multiple of four: 5 pixels take 15 bytes and get 16, 4 pixels take 12
  // and stay at 12.
  const uint32_t row_size = (static_cast<uint32_t>(picture.width()) * 3 + 3) & ~3u;
  const uint32_t image_size = row_size * static_cast<uint32_t>(picture.height());
  const uint32_t header_size = 14 + 40;
  std::string out;
  out.reserve(header_size + image_size);
  out += "BM";
  PutLe(out, header_size + image_size, 4);
  PutLe(out, 0, 4);  // reserved
  PutLe(out, header_size, 4);
  PutLe(out, 40, 4);  // BITMAPINFOHEADER
  PutLe(out, static_cast<uint32_t>(picture.width()), 4);
  PutLe(out, static_cast<uint32_t>(picture.height()), 4);  // positive: bottom-up
  PutLe(out, 1, 2);   // planes
  PutLe(out, 24, 2);  // bits a pixel
  PutLe(out, 0, 4);   // no compression
  PutLe(out, image_size, 4);
  PutLe(out, 3780, 4);  // 96 dots an inch, horizontally
  PutLe(out, 3780, 4);  // and vertically
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  for (int y = picture.height() - 1; y >= 0; --y) {
    size_t start = out.size();
    for (int x = 0; x < picture.width(); ++x) {
      Rgb p = picture.At(x, y);
      // BMP stores blue first, the reverse of Rgb's member order.
      out += static_cast<char>(p.b);
      out += static_cast<char>(p.g);
      out += static_cast<char>(p.r);
    }
    out.append(row_size - (out.size() - start), '\0');
  }
  return out;
}

}  // namespace pelquin::sim
