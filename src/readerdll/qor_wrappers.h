// The wrappers of the maker's library that other parts of the service call
// directly (0 from the library becomes 0x90 where noted).
#pragma once

#include <cstdint>
#include <string>

#include "device/reader_hold.h"

namespace pelquin::readerdll {

// The port of the attached reader as the maker's library reports it (0: no
// reader), or 12001 when its function did not load. Logs the outcome.
int32_t FindReader();

int32_t Qor_OpenPort(int32_t port);   // 0 becomes 0x90
int32_t Qor_ClosePort(int32_t port);  // 0 becomes 0x90
int32_t Qor_StartFindIDCard(int32_t port);
int32_t Qor_SelectIDCard(int32_t port);
// 0 becomes 0x90; on 0x90 the held state's RSAMID holds the SAM ID text.
int32_t Qor_GetSAMID(device::ReaderHold& hold, int32_t port);
// 0 becomes 0x90; `card_id` gets the secure card ID text on 0x90, else empty.
int32_t Qor_USBHIDGetSecCardID(int32_t port, std::string* card_id);
// Opens a serial port at the baud rate m_CurrBaud; 0 becomes 0x90.
int32_t Qor_SerialOpen(device::ReaderHold& hold, int32_t port);
int32_t Qor_SerialClose(int32_t port);  // 0 becomes 0x90
// sdtapi.dll's baud-rate query: the library's result, and in `baud` the rate
// it reported (0 when the function did not load).
int32_t Qor_GetCOMBaud(int32_t port, int32_t* baud);

}  // namespace pelquin::readerdll
