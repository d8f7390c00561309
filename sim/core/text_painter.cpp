/*
 * Turns UTF-8 text into code points and walks their glyphs with one FreeType face, either adding
 * up the advances or also blending the glyphs into a picture. Measure and Draw share that walk in
 * Run, so for the same style the measured width agrees with what is drawn, and Wrap breaks lines
 * by measuring. Run sets the size on the painter's one face and loads each glyph into that face's
 * single slot, so calls on the same painter must not overlap.
 */
#include "sim/core/text_painter.h"

#include <algorithm>
#include <vector>

#include "platform/env.h"
#include "sim/core/freetype_calls.h"

namespace pelquin::sim {
namespace {

// Debian's CJK font packages, smallest first, then the Chinese fonts every
// Windows has (a path of the other system simply does not exist).
constexpr const char* kCjkFontFiles[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "C:/Windows/Fonts/msyh.ttc",
    "C:/Windows/Fonts/simsun.ttc",
    "C:/Windows/Fonts/simhei.ttf",
};

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Mixes one colour channel by coverage, 0 keeping `under` and 255 giving `over`; adding 127 rounds
// to the nearest value. For 255 under 20 at coverage 128: (32385 + 2560 + 127) / 255 = 137.
uint8_t Blend(uint8_t under, uint8_t over, unsigned coverage) {
  return static_cast<uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                  : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits, 0x7F >> 3 = 0x0F for three bytes. E4 B8 AD gives 0x4,
    // then 0x138, then 0x4E2D.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += U'\uFFFD';
      // Steps over the lead byte alone, so a valid character that begins inside the broken
      // sequence is still decoded.
      ++i;
      continue;
    }
    out += c;
    i += length;
  }
  return out;
}

// The font file stays in memory for the face's life: FreeType reads from it.
struct TextPainter::Font {
  explicit Font(const FreeTypeCalls* calls) : ft(calls) {}
  // The face must go before the library that owns it, and `data` is destroyed only after this
  // body. The null checks let FromFontFile drop a half-built Font on any failure.
  ~Font() {
    if (face != nullptr) ft->done_face(face);
    if (library != nullptr) ft->done_freetype(library);
  }
  const FreeTypeCalls* ft;
  std::string data;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

std::unique_ptr<TextPainter> TextPainter::WithSystemCjkFont() {
  for (const char* path : kCjkFontFiles) {
    if (auto painter = FromFontFile(path)) return painter;
  }
  return nullptr;
}

std::unique_ptr<TextPainter> TextPainter::FromFontFile(const std::string& path) {
  const FreeTypeCalls* ft = FreeType();
  if (ft == nullptr) return nullptr;  // no FreeType draws as no font does
  auto font = std::make_unique<Font>(ft);
  if (!platform::Env::Default()->ReadFile(path, &font->data).ok()) return nullptr;
  if (ft->init_freetype(&font->library) != 0) return nullptr;
  if (ft->new_memory_face(font->library, reinterpret_cast<const FT_Byte*>(font->data.data()),
                         static_cast<FT_Long>(font->data.size()), 0, &font->face) != 0) {
    return nullptr;
  }
  return std::unique_ptr<TextPainter>(new TextPainter(std::move(font)));
}

TextPainter::TextPainter(std::unique_ptr<Font> font) : font_(std::move(font)) {}
TextPainter::~TextPainter() = default;

int TextPainter::Run(Picture* picture, int x, int baseline, std::string_view text,
                     const TextStyle& style) {
  const FreeTypeCalls& ft = *font_->ft;
  FT_Face face = font_->face;
  // A width of 0 means the same as the height. On failure nothing is drawn and the text takes up
  // no width.
  if (ft.set_pixel_sizes(face, 0, static_cast<FT_UInt>(style.pixel_size)) != 0) return x;
  int pen = x;
  for (char32_t c : DecodeUtf8(text)) {
    // Ignoring embedded bitmaps makes FreeType use the outline, which emboldening needs. A glyph
    // that fails to load is skipped without moving the pen.
    if (ft.load_char(face, c, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
    FT_GlyphSlot slot = face->glyph;
    if (style.bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The strength is in 1/64 pixel, so size 28 thickens by 56/64 of a pixel. It has to happen
      // before rendering, which replaces the outline with a bitmap.
      ft.outline_embolden(&slot->outline, style.pixel_size * 2);
    }
    // The advance is in 1/64 pixel too, hence the shift. Bold text gets a little more room, 1
    // pixel at size 28 and none below 24.
    int advance = static_cast<int>(slot->advance.x >> 6) + (style.bold ? style.pixel_size / 24 : 0);
    if (picture != nullptr && ft.render_glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bitmap = slot->bitmap;
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        for (unsigned col = 0; col < bitmap.width; ++col) {
          unsigned coverage = bitmap.buffer[row * bitmap.pitch + col];
          if (coverage == 0) continue;
          int px = pen + slot->bitmap_left + static_cast<int>(col);
          int py = baseline - slot->bitmap_top + static_cast<int>(row);
          // Pixels outside the picture are dropped one by one, so text may run over an edge and
          // the returned x still counts its full width.
          if (px < 0 || py < 0 || px >= picture->width() || py >= picture->height()) continue;
          Rgb under = picture->At(px, py);
          picture->Set(px, py,
                       Rgb{Blend(under.r, style.colour.r, coverage),
                           Blend(under.g, style.colour.g, coverage),
                           Blend(under.b, style.colour.b, coverage)});
        }
      }
    }
    pen += advance + style.letter_spacing;
  }
  return pen;
}

int TextPainter::Measure(std::string_view text, const TextStyle& style) {
  return Run(nullptr, 0, 0, text, style);
}

int TextPainter::Draw(Picture& picture, int x, int baseline, std::string_view text,
                      const TextStyle& style) {
  return Run(&picture, x, baseline, text, style);
}

std::vector<std::string> TextPainter::Wrap(std::string_view text, int width, int max_lines,
                                           const TextStyle& style) {
  std::vector<std::string> lines;
  std::string line;
  for (char32_t c : DecodeUtf8(text)) {
    std::string piece = EncodeUtf8(c);
    bool last_line = static_cast<int>(lines.size()) + 1 >= max_lines;
    // A line takes at least one character even if that alone is too wide, so every break makes
    // progress. With max_lines 2, the first break makes last_line true and everything left goes on
    // line two.
    if (!line.empty() && !last_line && Measure(line + piece, style) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += piece;
  }
  // Empty text still yields one empty line, so callers can rely on a first element.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace pelquin::sim
