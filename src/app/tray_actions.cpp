/*
 * Binds the tray's callbacks to the server switch and to the balloon hook, which is set only while
 * the icon is shown.
 */
#include "app/tray_actions.h"

#include "readerdll/reader_search.h"

namespace pelquin::app {

desktop::TrayActions TrayActionsFor(ServerSwitch* servers, desktop::Desktop* desktop) {
  desktop::TrayActions actions;
  actions.start_servers = [servers] { servers->Start(); };
  actions.stop_servers = [servers] { servers->Stop(); };
  actions.icon_shown = [desktop](bool shown) {
    if (!shown) {
      // Emptied so that the hook no longer reaches the desktop.
      readerdll::SetReaderBalloonHook(nullptr);
      return;
    }
    readerdll::SetReaderBalloonHook([desktop](std::string_view title, std::string_view text) {
      desktop->ShowBalloon(title, text);
    });
  };
  return actions;
}

}  // namespace pelquin::app
