// FreeType linked into the renderer (the Windows build).
#include "sim/core/freetype_calls.h"

namespace pelquin::sim {

const FreeTypeCalls* FreeType() {
  static const FreeTypeCalls calls{&FT_Init_FreeType, &FT_Done_FreeType, &FT_New_Memory_Face,
                                   &FT_Done_Face,     &FT_Set_Pixel_Sizes, &FT_Load_Char,
                                   &FT_Outline_Embolden, &FT_Render_Glyph};
  return &calls;
}

}  // namespace pelquin::sim
