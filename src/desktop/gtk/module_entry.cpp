// The entry of the desktop library (libPelquinDesktop.so), which the
// service loads only once a display is to be shown.
#include "desktop/gtk/gtk_desktop.h"
#include "desktop/module/desktop_module.h"

extern "C" __attribute__((visibility("default"))) const pelquin::desktop::DesktopModule*
PelquinDesktopModule() {
  static const pelquin::desktop::DesktopModule module{&pelquin::desktop::NewGtkDesktop,
                                                      &pelquin::desktop::ShowGtkMessageBox};
  return &module;
}
