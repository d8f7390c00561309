// The tray menu as data: its entries in order, which are enabled, and what
// choosing one does. The desktop implementations only draw it.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/document_opener.h"

namespace pelquin::desktop {

enum class TrayEntry { kStart, kStop, kOpenDemo, kOpenConfig, kQuit };

struct TrayEntryInfo {
  TrayEntry entry;
  std::string_view text;
  bool enabled_at_start;
};

// The entries in menu order; "退出" only when quitting is allowed.
std::vector<TrayEntryInfo> TrayEntries(bool enable_quit);

class TrayMenu {
 public:
  using SetEnabled = std::function<void(TrayEntry entry, bool enabled)>;

  // `set_enabled` changes an entry as drawn; the entries' enabled states are
  // the only record of whether the servers run. `env` opens the demo page.
  TrayMenu(TraySettings settings, TrayActions actions, SetEnabled set_enabled,
           platform::Env* env = platform::Env::Default());

  // Runs the entry's handler on the calling (main) thread. True when the
  // message loop must end (the quit entry).
  bool Choose(TrayEntry entry);

 private:
  TraySettings settings_;
  TrayActions actions_;
  SetEnabled set_enabled_;
  platform::Env* const env_;
  // Last: joined first, while everything it may touch still exists.
  DocumentOpener opener_;
};

}  // namespace pelquin::desktop
