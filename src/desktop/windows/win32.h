// The Windows headers, for the desktop's Windows files only. Include this
// instead of <windows.h>: the headers define some API names as macros
// (OpenDesktop becomes OpenDesktopA or OpenDesktopW), which would rename
// the program's own functions of those names in every file that sees them.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#undef OpenDesktop
