// Where the desktop toolkit is a library of its own, loaded only once a
// display is to be shown (GTK on Linux): what that library offers the
// service. A service that never shows a window never maps the toolkit.
// The library logs through the program's logger (the program exports it)
// and is handed the program's platform layer, so that both share one log
// and one Env.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/desktop.h"
#include "platform/env.h"

namespace pelquin::desktop {

struct DesktopModule {
  // What NewDesktop and ShowMessageBox do, once the library is loaded.
  std::unique_ptr<Desktop> (*new_desktop)(platform::Env* env, std::string* why);
  bool (*show_message_box)(platform::Env* env, std::string_view title, std::string_view text);
};

// The library's logical (Windows-style) name: the platform layer finds it
// beside the executable.
inline constexpr char kDesktopModuleFile[] = "PelquinDesktop.dll";
// Its one exported function, returning its DesktopModule.
inline constexpr char kDesktopModuleEntry[] = "PelquinDesktopModule";
using DesktopModuleEntry = const DesktopModule* (*)();

}  // namespace pelquin::desktop
