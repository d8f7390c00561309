// The welcome balloon comes once per user: the file "inited" in the data
// folder says it has been shown.
#pragma once

#include <functional>
#include <string>

#include "platform/env.h"

namespace pelquin::desktop {

// When the marker is missing: shows the welcome through `show_welcome`,
// then writes the marker (five bytes "hello"). A marker that cannot be
// written is left: the welcome then comes again at the next start.
void WelcomeOnFirstRun(const std::string& data_folder, const std::function<void()>& show_welcome,
                       platform::Env* env = platform::Env::Default());

}  // namespace pelquin::desktop
