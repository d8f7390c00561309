// The routes of identity-card reading and reader housekeeping.
#pragma once

#include "webapi/router.h"

namespace pelquin::webapi {

// /api/ReadMsg, /api/GetImage, /api/SetPort, /api/GetSAMID,
// /api/GetIDSerialNo, /api/GetSAMStatus.
void AddCardRoutes(Router& router);

}  // namespace pelquin::webapi
