// The Windows headers, for the desktop's Windows files only. Include this
// instead of <windows.h>, so that every file sees them the same way. (The
// headers define many API names as macros, OpenDesktop among them: the
// program's own names avoid those.)
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

