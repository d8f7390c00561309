/*
 * Measures the UTF-8 or GBK character a buffer starts with, from its byte ranges alone, and gives
 * 0 for an invalid or cut-off one; both lengths read the first byte before looking at left, which
 * must be at least 1.
 */
#include "platform/text_lengths.h"

namespace pelquin::platform {

namespace {
bool Between(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}
}  // namespace

size_t Utf8CharLength(const unsigned char* in, size_t left) {
  unsigned char b = in[0];
  size_t length = b < 0x80                 ? 1
                  : Between(b, 0xC2, 0xDF) ? 2
                  : Between(b, 0xE0, 0xEF) ? 3
                  : Between(b, 0xF0, 0xF4) ? 4
                                           : 0;
  // Settled before any later byte is read: E4 with left 1 needs 3 bytes and gives 0.
  if (length == 0 || length > left) return 0;
  // The second byte's range keeps out overlong forms, surrogates and code
  // points beyond U+10FFFF.
  unsigned char low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  unsigned char high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  if (length > 1 && !Between(in[1], low, high)) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!Between(in[i], 0x80, 0xBF)) return 0;
  }
  return length;
}

size_t GbkCharLength(const unsigned char* in, size_t left) {
  if (in[0] < 0x80) return 1;
  // 81 20 gives 0, as 0x20 is below the second byte's range.
  bool pair =
      Between(in[0], 0x81, 0xFE) && left >= 2 && Between(in[1], 0x40, 0xFE) && in[1] != 0x7F;
  return pair ? 2 : 0;
}

}  // namespace pelquin::platform
