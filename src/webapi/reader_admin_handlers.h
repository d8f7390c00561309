// Reader housekeeping: choosing the reader port, the security module's
// number and status, and the secure card ID on the USB HID reader. Each
// answers one RetMsg envelope whose `code` stays empty.
#pragma once

#include "device/reader_hold.h"
#include "webapi/request_context.h"

namespace pelquin::webapi {

// /api/SetPort?port=N: waits for the reader lock, so that a port change
// never lands in the middle of a read. Opens nothing.
void QorSetPort(RequestContext& c, device::ReaderHold& hold);
// /api/GetSAMID, /api/GetIDSerialNo, /api/GetSAMStatus: busy answer when
// the reader lock is held.
void QorGetSAMID(RequestContext& c, device::ReaderHold& hold);
void QorGetSecCardID(RequestContext& c, device::ReaderHold& hold);
void QorGetSAMStatus(RequestContext& c, device::ReaderHold& hold);


}  // namespace pelquin::webapi
