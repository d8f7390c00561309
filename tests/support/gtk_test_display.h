// GTK on a virtual display of the test program's own, started once and
// kept for the whole program (GTK can be set up only once per process).
// Header only: only the desktop's tests, which link GTK, include it.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/xvfb_display.h"

namespace pelquin::testing {

// true when GTK is ready on the test's display; *why says why not.
inline bool InitGtkOnTestDisplay(std::string* why) {
  static std::unique_ptr<XvfbDisplay> display;
  static bool ready = false;
  if (ready) return true;
  if (!display) display = std::make_unique<XvfbDisplay>();
  if (!display->ok()) {
    *why = display->error();
    return false;
  }
  ready = gtk_init_check(nullptr, nullptr);
  if (!ready) *why = "gtk_init_check failed on " + display->name();
  return ready;
}

// Runs the GTK main loop until `done` holds or `timeout` passes; whether it held.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// Lets GTK handle everything pending (drawing, layout, scheduled work).
inline void PumpPending() {
  for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

}  // namespace pelquin::testing
