// A budget that many clients draw on at once (the memory of request bodies,
// the files being sent) and that no one of them may take whole: each
// holder (a page, or a local program) gets at most a share of it, so that
// one client that holds on to what it took leaves room for the others.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "net/http_types.h"

namespace pelquin::net {

class SharedBudget {
 public:
  SharedBudget(uint64_t total, uint64_t share) : total_(total), share_(share) {}
  SharedBudget(const SharedBudget&) = delete;
  SharedBudget& operator=(const SharedBudget&) = delete;

  // Takes `amount` for `holder`; false, taking nothing, when the budget or
  // the holder's share has no room for it.
  bool Take(const std::string& holder, uint64_t amount);
  void Give(const std::string& holder, uint64_t amount);
  uint64_t Held() const;

 private:
  const uint64_t total_;
  const uint64_t share_;
  mutable std::mutex mutex_;
  uint64_t held_ = 0;
  std::map<std::string, uint64_t> held_by_;  // holders that hold something
};

// Whom a request's use of a shared budget is counted for: the page that
// sent it (its Origin, else the origin its Referer names); a cross-site
// page that hides both is counted apart from the pages and programs of
// the client's own address, which make the last holder.
std::string BudgetHolder(const HttpRequest& request);

}  // namespace pelquin::net
