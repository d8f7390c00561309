// /api/ReadMsg: reads the identity document on the reader and answers the
// whole record, retrying for up to `waitTime` seconds while the reader lock
// stays held.
#pragma once

#include "webapi/card_reading.h"
#include "device/reader_hold.h"
#include "webapi/request_context.h"

namespace pelquin::webapi {

// The endpoint's parameters as the query gives them; unreadable values fall
// back to their defaults, switches are on only for exactly "1".
CardReadRequest ReadMsgParams(RequestContext& c);

void QorReadMsg(RequestContext& c, device::ReaderHold& hold);

}  // namespace pelquin::webapi
