// Draws UTF-8 text onto a picture with a CJK outline font through FreeType,
// for the stand-in card-face renderer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/bmp.h"

namespace pelquin::sim {

struct TextStyle {
  int pixel_size = 28;
  Rgb colour{20, 20, 20};
  bool bold = false;
  // Extra pixels after every character, for spaced-out numbers.
  int letter_spacing = 0;
};

class TextPainter {
 public:
  // A painter with the first CJK font found among the system's usual font
  // files; nothing when no such font is installed or it cannot be read.
  static std::unique_ptr<TextPainter> WithSystemCjkFont();
  // A painter with the font file at `path` (TrueType or a TrueType
  // collection, first face).
  static std::unique_ptr<TextPainter> FromFontFile(const std::string& path);
  ~TextPainter();
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  // The advance width of `text` in pixels.
  int Measure(std::string_view text, const TextStyle& style);
  // Draws `text` with its baseline at `baseline` starting at `x`, blending
  // the glyphs' coverage into the picture; returns the x after the text.
  int Draw(Picture& picture, int x, int baseline, std::string_view text, const TextStyle& style);
  // Breaks `text` into lines no wider than `width` (between characters, as
  // Chinese text breaks), at most `max_lines`; the last line keeps the rest.
  std::vector<std::string> Wrap(std::string_view text, int width, int max_lines,
                                const TextStyle& style);

 private:
  struct Font;
  explicit TextPainter(std::unique_ptr<Font> font);
  // Walks the glyphs of `text`, drawing them when `picture` is not null;
  // returns the x after the text.
  int Run(Picture* picture, int x, int baseline, std::string_view text, const TextStyle& style);

  std::unique_ptr<Font> font_;
};

// The code points of UTF-8 text; an invalid byte becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

}  // namespace pelquin::sim
