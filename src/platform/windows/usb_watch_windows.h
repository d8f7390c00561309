#pragma once

#include <memory>

#include "platform/env.h"

namespace pelquin::platform {

// Watches USB device arrivals and removals through the device notifications
// of a message-only window on a thread of the watch's own.
Status StartWindowsUsbWatch(UsbDeviceListener listener, std::unique_ptr<UsbDeviceWatch>* watch);

}  // namespace pelquin::platform
