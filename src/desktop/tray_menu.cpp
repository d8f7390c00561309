/*
 * Lists the tray entries and carries out the chosen one on the calling thread. Start and stop swap
 * their enabled states through set_enabled_, failures are logged rather than returned, and only
 * the quit entry makes Choose return true.
 */
#include "desktop/tray_menu.h"

#include "service/logger.h"

namespace pelquin::desktop {

std::vector<TrayEntryInfo> TrayEntries(bool enable_quit) {
  // Start is disabled and stop enabled at first: the menu begins as if the servers already run.
  std::vector<TrayEntryInfo> entries = {
      {TrayEntry::kStart, "启动服务", false},
      {TrayEntry::kStop, "停止服务", true},
      {TrayEntry::kOpenDemo, "打开demo页面", true},
      {TrayEntry::kOpenConfig, "打开配置文件", true},
  };
  if (enable_quit) entries.push_back({TrayEntry::kQuit, "退出", true});
  return entries;
}

TrayMenu::TrayMenu(TraySettings settings, TrayActions actions, SetEnabled set_enabled,
                   platform::Env* env)
    : settings_(std::move(settings)),
      actions_(std::move(actions)),
      set_enabled_(std::move(set_enabled)),
      env_(env),
      opener_(env) {}

bool TrayMenu::Choose(TrayEntry entry) {
  switch (entry) {
    case TrayEntry::kStart:
      // An empty action is skipped, yet the entries still swap. set_enabled_ is called without
      // such a test, so it must hold a function.
      if (actions_.start_servers) actions_.start_servers();
      set_enabled_(TrayEntry::kStop, true);
      set_enabled_(TrayEntry::kStart, false);
      return false;
    case TrayEntry::kStop:
      if (actions_.stop_servers) actions_.stop_servers();
      set_enabled_(TrayEntry::kStop, false);
      set_enabled_(TrayEntry::kStart, true);
      return false;
    case TrayEntry::kOpenDemo: {
      service::Log(settings_.demo_address);
      // The browser may take seconds to start: the menu returns at once.
      opener_.Open(settings_.demo_address);
      return false;
    }
    case TrayEntry::kOpenConfig: {
      platform::Status s = env_->EditTextFile(settings_.config_path);
      if (!s.ok()) service::Log("打开配置文件失败: " + s.message);
      return false;
    }
    case TrayEntry::kQuit:
      return true;
  }
  // Reached only by a value outside the enumerators; the message loop then goes on.
  return false;
}

}  // namespace pelquin::desktop
