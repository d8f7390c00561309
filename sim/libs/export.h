// Marks a function as exported by a stand-in library under its C name, the
// way the service resolves it. Everything else in the library stays hidden.
#pragma once

#define PELQUIN_SIM_EXPORT extern "C" __attribute__((visibility("default")))
