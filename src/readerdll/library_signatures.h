// The call shapes of the reader library functions the service calls: each
// argument is one word, integers as they are, buffers and cells by address.
#pragma once

#include <cstdint>

namespace pelquin::readerdll {

// The last argument of the card functions in both reader libraries: the
// service always passes 1.
inline constexpr int32_t kOpenFlag = 1;

}  // namespace pelquin::readerdll

namespace pelquin::readerdll::signature {

using PortOnly = int32_t(int32_t port);
using NoArguments = int32_t();
// port; cell for the baud rate
using GetCOMBaud = int32_t(int32_t port, int32_t* baud);
// port; open flag
using GetSAMStatus = int32_t(int32_t port, int32_t open_flag);
// port; buffer (16 bytes for the SAM number, 8 for select, 4 for the search); open flag
using PortBufferFlag = int32_t(int32_t port, uint8_t* buffer, int32_t open_flag);
// port; cell holding 0; open flag
using QorStartFind = int32_t(int32_t port, int32_t* cell, int32_t open_flag);
// port; baud rate
using SerialOpen = int32_t(int32_t port, int32_t baud);
// port; 8-byte buffer for the card's identifier
using SecCardId = int32_t(int32_t port, uint8_t* buffer);
// port; text buffer and length cell; portrait buffer and length cell; open flag
using ReadBaseMsg = int32_t(int32_t port, uint8_t* text, int32_t* text_length, uint8_t* photo,
                            int32_t* photo_length, int32_t open_flag);
// as ReadBaseMsg, with the fingerprint buffer and its length cell before the flag
using ReadBaseFPMsg = int32_t(int32_t port, uint8_t* text, int32_t* text_length, uint8_t* photo,
                              int32_t* photo_length, uint8_t* fingerprint,
                              int32_t* fingerprint_length, int32_t open_flag);

}  // namespace pelquin::readerdll::signature
