// Where a well-formed character ends, in the byte encodings the service
// converts. Both implementations check input with these before handing it
// to the system's converter, so that a bad sequence becomes one replacement
// character, the same on every system.
#pragma once

#include <cstddef>

namespace pelquin::platform {

// The length in bytes of the well-formed UTF-8 character `in` starts with,
// or 0 when it starts with none (a stray or cut-off byte). `left` > 0.
size_t Utf8CharLength(const unsigned char* in, size_t left);

// The same for GBK: one byte below 0x80, or a lead and a trail byte.
size_t GbkCharLength(const unsigned char* in, size_t left);

}  // namespace pelquin::platform
