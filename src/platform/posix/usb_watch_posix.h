#pragma once

#include <memory>

#include "platform/env.h"

namespace pelquin::platform {

// Watches USB device arrivals and removals through udev's netlink monitor,
// which the watch opens on its own thread.
Status StartUdevUsbWatch(UsbDeviceListener listener, std::unique_ptr<UsbDeviceWatch>* watch);

}  // namespace pelquin::platform
