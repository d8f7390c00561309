/*
 * Counts what is held in total and by each holder under one mutex, and refuses a take that would
 * pass either limit. BudgetHolder makes the holder's name from a request; Give must get the name
 * that Take got, or it finds no entry.
 */
#include "net/shared_budget.h"

namespace pelquin::net {

bool SharedBudget::Take(const std::string& holder, uint64_t amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t& mine = held_by_[holder];
  if (held_ + amount > total_ || mine + amount > share_) {
    // The lookup above has just added an entry for a new holder; without this, refused names would
    // pile up in the map.
    if (mine == 0) held_by_.erase(holder);
    return false;
  }
  held_ += amount;
  mine += amount;
  return true;
}

void SharedBudget::Give(const std::string& holder, uint64_t amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = held_by_.find(holder);
  if (it == held_by_.end()) return;
  // Capped so that neither unsigned count wraps: giving back 10 with 6 held takes 6 off both.
  const uint64_t given = std::min(amount, it->second);
  it->second -= given;
  held_ -= given;
  if (it->second == 0) held_by_.erase(it);
}

uint64_t SharedBudget::Held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

namespace {

// "scheme://host:port" of an absolute URL; empty when it is none.
std::string OriginOfUrl(const std::string& url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "";
  const size_t path = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path);
}

}  // namespace

// Origin goes before Referer, and both yield the same "page" name, so one page's requests share
// one count whichever header they carry.
std::string BudgetHolder(const HttpRequest& request) {
  const std::string origin = request.Header("origin");
  if (!origin.empty()) return "page " + origin;
  const std::string referrer = OriginOfUrl(request.Header("referer"));
  if (!referrer.empty()) return "page " + referrer;
  // Set by the browser, never by a page.
  if (EqualsIgnoreCase(request.Header("sec-fetch-site"), "cross-site")) {
    // Keeps cross-site requests that name no page from using up the share of the same client's
    // other requests.
    return "hidden page from " + request.client;
  }
  return "client " + request.client;
}

}  // namespace pelquin::net
