// The route table of the local web API.
#pragma once

#include <memory>

#include "webapi/router.h"

namespace pelquin::webapi {

// A new router instance with the whole route table, whose blocking
// handlers run on `workers` and whose reader routes take the lock of
// `devices`; `log_sink` (may be empty: the standard logger)
// receives the router's own messages.
std::shared_ptr<Router> getWebApiRouter(WorkerPool* workers, device::Devices* devices,
                                        RouterLogSink log_sink);

}  // namespace pelquin::webapi
