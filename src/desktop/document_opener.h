// Opens addresses and documents in the user's default program from a thread
// of this object's own: the system's opener can take seconds (a browser
// starting), and the menu and the log window must not freeze meanwhile.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/env.h"

namespace pelquin::desktop {

class DocumentOpener {
 public:
  // At most this many openings wait behind the one under way; a user
  // clicking faster than the browser starts gets the ones already asked for.
  static constexpr size_t kMaxWaiting = 4;

  explicit DocumentOpener(platform::Env* env = platform::Env::Default());
  // Drops what still waits, waits for the opening under way, joins.
  ~DocumentOpener();
  DocumentOpener(const DocumentOpener&) = delete;
  DocumentOpener& operator=(const DocumentOpener&) = delete;

  // Returns at once; the opening happens on the opener's thread, and a
  // failure is logged there.
  void Open(std::string target);

 private:
  void Run();

  platform::Env* const env_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> waiting_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace pelquin::desktop
