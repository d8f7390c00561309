/*
 * Keeps one mutex-guarded list of connections for the process, holding owners weakly so that
 * counting never prolongs a session. AdmitsConnection prunes the list and checks it against the
 * limits; CountConnection appends to it. Admission reserves no place: the two take the lock
 * separately.
 */
#include "net/connection_census.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace pelquin::net {

namespace {

struct Census {
  std::mutex mutex;
  // A session handed on (TLS to HTTP/2, HTTP to WebSocket) is counted
  // twice for a moment, until the first owner has gone.
  std::vector<std::pair<std::weak_ptr<void>, boost::asio::ip::address>> connections;
};

Census& TheCensus() {
  static Census* census = new Census();  // sessions may end after static destruction
  return *census;
}

constexpr size_t kFewestConnections = 64;

std::atomic<size_t> total_limit{1024 - kDescriptorsBesideConnections};

}  // namespace

ConnectionLimits SizeConnectionLimits(size_t descriptors) {
  // size_t is unsigned, so subtracting from a smaller count would wrap to a huge one; the zero is
  // then raised to kFewestConnections.
  size_t usable = descriptors > kDescriptorsBesideConnections
                      ? descriptors - kDescriptorsBesideConnections
                      : 0;
  total_limit.store(std::clamp(usable, kFewestConnections, kMostConnections));
  return CurrentConnectionLimits();
}

ConnectionLimits CurrentConnectionLimits() {
  size_t total = total_limit.load();
  // A total of 64 allows 32 per address.
  return {total, total / 2};
}

void CountConnection(std::weak_ptr<void> owner, const boost::asio::ip::address& client) {
  Census& census = TheCensus();
  std::lock_guard<std::mutex> lock(census.mutex);
  census.connections.emplace_back(std::move(owner), client);
}

bool AdmitsConnection(const boost::asio::ip::address& client) {
  Census& census = TheCensus();
  std::lock_guard<std::mutex> lock(census.mutex);
  // Entries are removed nowhere else, so this must precede both counts, or ended connections would
  // still use up the limits.
  std::erase_if(census.connections, [](const auto& entry) { return entry.first.expired(); });
  const ConnectionLimits limits = CurrentConnectionLimits();
  if (census.connections.size() >= limits.total) return false;
  size_t same = 0;
  for (const auto& entry : census.connections) same += entry.second == client ? 1 : 0;
  return same < limits.per_address;
}

}  // namespace pelquin::net
