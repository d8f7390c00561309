// /api/Beep and /api/playSound: a beep of a chosen length, or one of the
// reader's spoken prompts by name or number.
#pragma once

#include "device/reader_hold.h"
#include "webapi/request_context.h"
#include "webapi/router.h"

namespace pelquin::webapi {

// The beep length when BeepTime is missing, unreadable or not positive.
inline constexpr int32_t kDefaultBeepTime = 1000;

// Try-lock: busy answer while the reader is in use.
void Beep(RequestContext& c, device::ReaderHold& hold);
// Waits for the reader lock, so a prompt asked for during a long read
// plays after it.
void QorPlaySound(RequestContext& c, device::ReaderHold& hold);

}  // namespace pelquin::webapi
