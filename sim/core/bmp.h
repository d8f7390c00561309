// A writer for uncompressed 24-bit BMP files, the form the portrait decoder
// leaves beside the block file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelquin::sim {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// An RGB picture, rows from the top.
class Picture {
 public:
  Picture(int width, int height, Rgb fill);
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb At(int x, int y) const { return pixels_[static_cast<size_t>(y * width_ + x)]; }
  // Points outside the picture are ignored, so shapes may overhang its edges.
  void Set(int x, int y, Rgb colour);
  // Fills the ellipse with centre (cx, cy) and half-axes rx, ry.
  void FillEllipse(int cx, int cy, int rx, int ry, Rgb colour);
  // Draws the ellipse's outline, `thickness` pixels wide.
  void StrokeEllipse(int cx, int cy, int rx, int ry, int thickness, Rgb colour);
  void FillRect(int x, int y, int w, int h, Rgb colour);

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

// The BMP file: BITMAPFILEHEADER and BITMAPINFOHEADER, 24 bits a pixel,
// rows bottom-up, each padded to four bytes.
std::string EncodeBmp24(const Picture& picture);

}  // namespace pelquin::sim
