// The one process-wide reader lock and the busy rule around it. Every use of
// the reader, the fingerprint scanner, the camera and the sound holds it.
#pragma once

#include <functional>
#include <mutex>

#include "webapi/answer_forms.h"
#include "webapi/request_context.h"

namespace pelquin::webapi {

std::timed_mutex& readerMutex();

// The frame of an endpoint that must not wait: when the lock is held, the
// busy answer goes out at once and `work` is not called; otherwise `work`
// runs, answering through returnWebCall; the lock is given back as the
// answer goes to the connection (or when `work` returns without answering).
void WithReaderTryLock(RequestContext& c, const std::function<void(const CallParams&)>& work);

// The frame of an endpoint that waits for the lock as long as needed.
void WithReaderLock(RequestContext& c, const std::function<void(const CallParams&)>& work);

}  // namespace pelquin::webapi
