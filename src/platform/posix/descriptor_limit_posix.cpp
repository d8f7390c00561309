/*
 * Raises the process's soft limit on open descriptors towards a wanted count, never past the hard
 * limit, and returns the limit then in force, or nothing when it cannot be read.
 */
#include <sys/resource.h>

#include <algorithm>

#include "platform/descriptor_limit.h"

namespace pelquin::platform {

std::optional<size_t> RaiseOpenDescriptorLimit(size_t wanted) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t wish = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur < wish) {
    // With 4096 wanted, a soft limit of 1024 and a hard one of 2048, this gives 2048.
    rlim_t raised = limit.rlim_max == RLIM_INFINITY ? wish : std::min(wish, limit.rlim_max);
    struct rlimit next = {raised, limit.rlim_max};
    if (raised > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &next) == 0) limit.rlim_cur = raised;
  }
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace pelquin::platform
