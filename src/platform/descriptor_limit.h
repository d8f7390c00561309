// How many files and sockets the process may hold open at once.
#pragma once

#include <cstddef>

namespace pelquin::platform {

// Raises the limit towards `wanted`, as far as the system lets this process
// (on Linux up to its hard limit), and returns the limit now in force; it
// is never lowered. Where sockets have no such limit (Windows: they are
// kernel handles, bounded by memory) it returns `wanted`.
size_t RaiseOpenDescriptorLimit(size_t wanted);

}  // namespace pelquin::platform
