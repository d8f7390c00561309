// The desktop on Linux: GTK and everything it pulls in (GLib's threads,
// cairo, fonts, the accessibility bus) live in a library of their own,
// loaded at the first call that is to show something, and only when a
// display is named. A service without one never maps the toolkit.
#include <mutex>

#include "desktop/desktop.h"
#include "desktop/module/desktop_module.h"
#include "platform/env.h"

namespace pelquin::desktop {

namespace {

// GTK opens the display that WAYLAND_DISPLAY or DISPLAY names; without
// either there is nothing to show a window on.
bool DisplayNamed(std::string* why) {
  platform::Env* env = platform::Env::Default();
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    std::string value;
    if (env->GetVariable(name, &value) && !value.empty()) return true;
  }
  *why = "cannot open the display: neither WAYLAND_DISPLAY nor DISPLAY is set";
  return false;
}

// The library, loaded at the first call and kept until the process ends:
// the toolkit keeps threads and registrations that no unload would end.
const DesktopModule* Module(std::string* why) {
  static std::mutex mutex;
  static const DesktopModule* module = nullptr;
  static std::string load_error;
  // Held here, never closed: see above. A pointer in static storage, so the
  // leak checker counts it as kept, not lost (volatile: a store nothing
  // reads would otherwise be optimised away).
  static platform::DynamicLibrary* volatile kept = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (module == nullptr && load_error.empty()) {
    std::unique_ptr<platform::DynamicLibrary> library;
    platform::Status s = platform::Env::Default()->OpenLibrary(kDesktopModuleFile, &library);
    if (!s.ok()) {
      load_error = s.message;
    } else if (auto entry =
                   reinterpret_cast<DesktopModuleEntry>(library->Symbol(kDesktopModuleEntry))) {
      module = entry();
      kept = library.release();
    } else {
      load_error = std::string(kDesktopModuleEntry) + " missing in " + library->FileName();
    }
  }
  if (module == nullptr) *why = load_error;
  return module;
}

}  // namespace

std::unique_ptr<Desktop> NewDesktop(std::string* why) {
  if (!DisplayNamed(why)) return nullptr;
  const DesktopModule* module = Module(why);
  return module ? module->new_desktop(platform::Env::Default(), why) : nullptr;
}

bool ShowMessageBox(std::string_view title, std::string_view text) {
  std::string why;
  if (!DisplayNamed(&why)) return false;
  const DesktopModule* module = Module(&why);
  return module && module->show_message_box(platform::Env::Default(), title, text);
}

}  // namespace pelquin::desktop
