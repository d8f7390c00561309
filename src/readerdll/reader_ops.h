// Reader operations on a port number, and the wrappers of the maker's
// library that other parts of the service call directly. Every operation
// returns a signed 32-bit result code (0x90 success, 0x9F card found,
// 10000 to 14007 a library or function that did not load).
#pragma once

#include <cstdint>
#include <string>

namespace pelquin::readerdll {

// ---- operations chosen by the port: 1 to 1000 serial and 1001 to 1016 USB
// through sdtapi.dll, 9999 the USB HID reader through the maker's libraries.

// 1 without any library call for a port of 0 or less.
int32_t OpenPort(int32_t port);
int32_t ClosePort(int32_t port);
// 0x9F (or 0 from the USB HID reader) when a card lies on the reader.
int32_t StartFindIDCard(int32_t port);
int32_t SelectIDCard(int32_t port);
// On 0x90 RCardMsg() holds the decoded record and RWltBuf the portrait block;
// on any other code the record is empty and RWltBuf all zeros.
int32_t ReadBaseMsg(int32_t port);
// As ReadBaseMsg, and the card's fingerprint block into the record's
// fingerprint fields.
int32_t ReadBaseFpMsg(int32_t port);
// Security-module status through sdtapi.dll for every port; 0x90 = in order.
int32_t GetSAMStatus(int32_t port);
// Security-module number through sdtapi.dll; on 0x90 RSAMID holds its text.
int32_t GetSAMID(int32_t port);

// The port of the attached reader as the maker's library reports it (0: no
// reader), or 12001 when its function did not load. Logs the outcome.
int32_t FindReader();

// ---- wrappers of the maker's library (0 from the library becomes 0x90
// where noted).

int32_t Qor_OpenPort(int32_t port);   // 0 becomes 0x90
int32_t Qor_ClosePort(int32_t port);  // 0 becomes 0x90
int32_t Qor_StartFindIDCard(int32_t port);
int32_t Qor_SelectIDCard(int32_t port);
// 0 becomes 0x90; on 0x90 RSAMID holds the SAM ID text.
int32_t Qor_GetSAMID(int32_t port);
// 0 becomes 0x90; `card_id` gets the secure card ID text on 0x90, else empty.
int32_t Qor_USBHIDGetSecCardID(int32_t port, std::string* card_id);
// Opens a serial port at the baud rate m_CurrBaud; 0 becomes 0x90.
int32_t Qor_SerialOpen(int32_t port);
int32_t Qor_SerialClose(int32_t port);  // 0 becomes 0x90
// sdtapi.dll's baud-rate query: the library's result, and in `baud` the rate
// it reported (0 when the function did not load).
int32_t Qor_GetCOMBaud(int32_t port, int32_t* baud);

// ---- texts of the identifiers.

// The SAM ID text of a 16-byte security-module number, for example
// "05.01-20101010-0000012345-3141592653".
std::string FormatSamId(const uint8_t* number);
// The 8 bytes of a card identifier as upper-case hexadecimal, then a blank.
std::string FormatSecCardId(const uint8_t* identifier);

}  // namespace pelquin::readerdll
