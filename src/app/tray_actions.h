// What the tray's entries do to the service: start and stop its servers,
// and while the icon exists, show the reader search's balloons on it.
#pragma once

#include "app/server_switch.h"
#include "desktop/desktop.h"

namespace pelquin::app {

// `servers` and `desktop` must outlive the tray's message loop.
desktop::TrayActions TrayActionsFor(ServerSwitch* servers, desktop::Desktop* desktop);

}  // namespace pelquin::app
