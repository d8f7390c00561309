// The system's FreeType, loaded at its first use (Linux).
#include <memory>

#include "platform/env.h"
#include "sim/core/freetype_calls.h"

namespace pelquin::sim {

namespace {

// The file name of FreeType's run-time package, present without the
// development files.
constexpr char kFreeTypeLibrary[] = "libfreetype.so.6";

struct LoadedFreeType {
  std::unique_ptr<platform::DynamicLibrary> library;
  FreeTypeCalls calls{};
  bool complete = true;  // every function was found
};

template <typename Function>
void Find(LoadedFreeType* loaded, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(loaded->library->Symbol(name));
  if (*function == nullptr) loaded->complete = false;
}

LoadedFreeType Load() {
  LoadedFreeType loaded;
  if (!platform::Env::Default()->OpenLibrary(kFreeTypeLibrary, &loaded.library).ok()) {
    loaded.complete = false;
    return loaded;
  }
  FreeTypeCalls& c = loaded.calls;
  Find(&loaded, "FT_Init_FreeType", &c.init_freetype);
  Find(&loaded, "FT_Done_FreeType", &c.done_freetype);
  Find(&loaded, "FT_New_Memory_Face", &c.new_memory_face);
  Find(&loaded, "FT_Done_Face", &c.done_face);
  Find(&loaded, "FT_Set_Pixel_Sizes", &c.set_pixel_sizes);
  Find(&loaded, "FT_Load_Char", &c.load_char);
  Find(&loaded, "FT_Outline_Embolden", &c.outline_embolden);
  Find(&loaded, "FT_Render_Glyph", &c.render_glyph);
  return loaded;
}

}  // namespace

const FreeTypeCalls* FreeType() {
  // Closed when the library holding it is unloaded, after its last face.
  static const LoadedFreeType loaded = Load();
  return loaded.complete ? &loaded.calls : nullptr;
}

}  // namespace pelquin::sim
