// How many files and sockets the process may hold open at once.
#pragma once

#include <cstddef>
#include <optional>

namespace pelquin::platform {

// Raises the limit towards `wanted`, as far as the system lets this process
// (on Linux up to its hard limit), and returns the limit now in force; it
// is never lowered. Nothing when the limit cannot be read (then it is left
// as it is). Where sockets have no such limit (Windows: they are kernel
// handles, bounded by memory) it returns `wanted`.
std::optional<size_t> RaiseOpenDescriptorLimit(size_t wanted);

}  // namespace pelquin::platform
