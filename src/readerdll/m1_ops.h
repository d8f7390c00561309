// Operations on contactless M1 memory cards through the maker's library.
// Each one opens the link to the reader, makes one library call and closes
// the link again: the USB HID reader (port 9999) through Qor_OpenPort, a
// serial reader (port 1000 or below) through Qor_SerialOpen at m_CurrBaud.
// Whatever the card remembers between calls (selected, authenticated) lives
// in the reader and the card only.
//
// Results: 0 success; -1 the port has no M1 support (1001 to 9998, 10000 and
// above) or the link did not open; 12009 to 12013 the library lacks the
// step's functions; anything else is the library's own result.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec/hex_text.h"
#include "device/reader_hold.h"

namespace pelquin::readerdll {

inline constexpr int32_t kM1Unsupported = -1;
inline constexpr size_t kM1BlockSize = 16;
inline constexpr size_t kM1KeySize = 6;

// Finds the card in the field: its 32-bit serial number and the library's
// size value (both 0 unless the result is 0).
int32_t Qor_M1Reaet(device::ReaderHold& hold, int32_t port, uint32_t* serial, uint32_t* size);
// Authenticates the sector of `block` with `key` (the library reads the
// first six bytes); key type and block pass unchanged.
int32_t Qor_M1AuthenKey(device::ReaderHold& hold, int32_t port, int32_t key_type, int32_t block,
                        const std::vector<uint8_t>& key);
// The 16 bytes of `block` (all zero unless the result is 0).
int32_t Qor_M1ReadBlock(device::ReaderHold& hold, int32_t port, int32_t block,
                        std::array<uint8_t, kM1BlockSize>* data);
// Writes `data` (the library takes the first 16 bytes) to `block`.
int32_t Qor_M1WriteBlock(device::ReaderHold& hold, int32_t port, int32_t block,
                         const std::vector<uint8_t>& data);
int32_t Qor_M1Halt(device::ReaderHold& hold, int32_t port);

}  // namespace pelquin::readerdll
