// Reader operations on a port number. Every operation returns a signed
// 32-bit result code (0x90 success, 0x9F card found, 10000 to 14007 a
// library or function that did not load).
#pragma once

#include <cstdint>

#include "device/reader_hold.h"

namespace pelquin::readerdll {

// ---- operations chosen by the port: 1 to 1000 serial and 1001 to 1016 USB
// through sdtapi.dll, 9999 the USB HID reader through the maker's libraries.

// 1 without any library call for a port of 0 or less.
int32_t OpenPort(device::ReaderHold& hold, int32_t port);
int32_t ClosePort(int32_t port);
// Closes the port on the reader's thread without waiting: after a read, the
// answer goes out at once, whatever the close does. The next reader call
// runs after the close; a close that hangs leaves the reader stuck for it.
void ClosePortAfterAnswer(int32_t port);
// 0x9F (or 0 from the USB HID reader) when a card lies on the reader.
int32_t StartFindIDCard(device::ReaderHold& hold, int32_t port);
int32_t SelectIDCard(device::ReaderHold& hold, int32_t port);
// Security-module status through sdtapi.dll for every port; 0x90 = in order.
int32_t GetSAMStatus(int32_t port);
// Security-module number through sdtapi.dll; on 0x90 the held state's RSAMID
// holds its text.
int32_t GetSAMID(device::ReaderHold& hold, int32_t port);

}  // namespace pelquin::readerdll
