#include "webapi/reader_lock.h"

#include "webapi/envelope.h"

namespace pelquin::webapi {

std::timed_mutex& readerMutex() {
  static std::timed_mutex mutex;
  return mutex;
}

void WithReaderTryLock(RequestContext& c, const std::function<void(const CallParams&)>& work) {
  CallParams params = parseParam(c);
  std::unique_lock<std::timed_mutex> lock(readerMutex(), std::try_to_lock);
  if (!lock.owns_lock()) {
    returnWebCall(params, BusyAnswer(), c);
    return;
  }
  c.BeforeSend([&lock] { lock.unlock(); });
  work(params);
  c.BeforeSend(nullptr);
}

void WithReaderLock(RequestContext& c, const std::function<void(const CallParams&)>& work) {
  std::unique_lock<std::timed_mutex> lock(readerMutex());
  CallParams params = parseParam(c);
  c.BeforeSend([&lock] { lock.unlock(); });
  work(params);
  c.BeforeSend(nullptr);
}

}  // namespace pelquin::webapi
