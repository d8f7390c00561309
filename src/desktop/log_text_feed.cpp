#include "desktop/log_text_feed.h"

#include <vector>

namespace pelquin::desktop {

void LogTextFeed::Post(std::string text) {
  switch (queue_.Push(std::move(text))) {
    case LogTextQueue::PushResult::kQueued:
      // One scheduled drain takes every text queued until it runs, so a
      // burst of lines costs one insertion and one scroll. A request that
      // could not be made is made again by the next text.
      if (!drain_pending_.exchange(true) && !schedule_()) drain_pending_ = false;
      break;
    case LogTextQueue::PushResult::kOwnerAppends:
      Drain();
      append_(text);
      break;
    case LogTextQueue::PushResult::kDropped:
      break;
  }
}

void LogTextFeed::Drain() {
  drain_pending_ = false;
  std::vector<std::string> texts = queue_.TakeAll();
  if (texts.empty()) return;
  std::string joined;
  for (const std::string& t : texts) joined += t;
  append_(joined);
}

}  // namespace pelquin::desktop
