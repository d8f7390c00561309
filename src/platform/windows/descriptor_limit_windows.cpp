#include "platform/descriptor_limit.h"

namespace pelquin::platform {

// The service's sockets are not descriptors of the C runtime's table.
std::optional<size_t> RaiseOpenDescriptorLimit(size_t wanted) { return wanted; }

}  // namespace pelquin::platform
