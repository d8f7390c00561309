// The FreeType functions the text painter calls. On Linux they come from
// the system's FreeType, loaded at the first card face and not with the
// renderer library: with the PNG, zlib and Brotli libraries it brings, its
// load would add to every service start, which a maker's renderer, drawing
// with the system's own graphics, does not cost at its load (figures in
// bench/README.md). The Windows build links its FreeType into the renderer.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace pelquin::sim {

struct FreeTypeCalls {
  decltype(&FT_Init_FreeType) init_freetype;
  decltype(&FT_Done_FreeType) done_freetype;
  decltype(&FT_New_Memory_Face) new_memory_face;
  decltype(&FT_Done_Face) done_face;
  decltype(&FT_Set_Pixel_Sizes) set_pixel_sizes;
  decltype(&FT_Load_Char) load_char;
  decltype(&FT_Outline_Embolden) outline_embolden;
  decltype(&FT_Render_Glyph) render_glyph;
};

// FreeType's functions, had once for the life of the library that asks;
// nullptr when FreeType cannot be loaded or lacks one of them.
const FreeTypeCalls* FreeType();

}  // namespace pelquin::sim
