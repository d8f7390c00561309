// The desktop presence on GTK 3. The service reaches it through the
// desktop library (module_entry.cpp), the desktop's tests directly.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "desktop/desktop.h"
#include "platform/env.h"

namespace pelquin::desktop {

// NewDesktop and ShowMessageBox of desktop.h, on GTK; `env` is the
// service's platform layer, which the presence uses for files, documents
// and termination signals.
std::unique_ptr<Desktop> NewGtkDesktop(platform::Env* env, std::string* why);
bool ShowGtkMessageBox(platform::Env* env, std::string_view title, std::string_view text);

}  // namespace pelquin::desktop
