// Marks a function as exported by a stand-in library under its C name and in
// the makers' calling convention, the way the service resolves and calls it.
// Everything else in the library stays hidden: on Windows a DLL with any
// dllexport exports nothing else.
#pragma once

#include "binding/library_calling_convention.h"

#ifdef _WIN32
#define PELQUIN_SIM_EXPORT extern "C" __declspec(dllexport) PELQUIN_LIBCALL
#else
#define PELQUIN_SIM_EXPORT extern "C" __attribute__((visibility("default"))) PELQUIN_LIBCALL
#endif
