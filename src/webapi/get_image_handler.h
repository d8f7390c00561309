// /api/GetImage: the retired image endpoint. The card faces now come with
// /api/ReadMsg?cardImg=1; this one only tells the caller so.
#pragma once

#include "webapi/request_context.h"

namespace pelquin::webapi {

// Takes no lock and touches no reader, so it answers at once at any time.
void getImage(RequestContext& c);

}  // namespace pelquin::webapi
