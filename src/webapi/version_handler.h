#pragma once

#include "webapi/request_context.h"

namespace pelquin::webapi {

// /api/Version: the version text; takes no lock, so it answers at once even
// while the reader is busy.
void GetQorVersion(RequestContext& c);

}  // namespace pelquin::webapi
