// Reading the card that lies on the reader, chosen by the port as the other
// reader operations are (see reader_ops.h).
#pragma once

#include <cstdint>

#include "device/reader_hold.h"

namespace pelquin::readerdll {

// On 0x90 the held state's RCardMsg holds the decoded record and RWltBuf the
// portrait block; on any other code the record is empty and RWltBuf all zeros.
int32_t ReadBaseMsg(device::ReaderHold& hold, int32_t port);
// As ReadBaseMsg, and the card's fingerprint block into the record's
// fingerprint fields.
int32_t ReadBaseFpMsg(device::ReaderHold& hold, int32_t port);

}  // namespace pelquin::readerdll
