// The reader hot-plug watch: USB device changes reported by the platform
// reach a publisher, which hands them to its subscribers; the reader-arrival
// observer starts a reader search when a device arrives while no reader
// port is known.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/devices.h"
#include "platform/env.h"

namespace pelquin::app {

class UsbDeviceNotifier {
 public:
  virtual ~UsbDeviceNotifier() = default;
  virtual void Add(const std::string& device) = 0;
  virtual void Remove(const std::string& device) = 0;
};

class UsbDevicePublisher {
 public:
  // Subscribers are called in the order they were added; they must outlive
  // the publisher's use.
  void addSubscriber(UsbDeviceNotifier* subscriber);
  // Calls Add (arrival) or Remove (removal) of every subscriber, under the
  // publisher's lock, so changes are handled one at a time and in order.
  void notify(platform::UsbDeviceChange change, const std::string& device);

 private:
  std::mutex mutex_;
  std::vector<UsbDeviceNotifier*> subscribers_;
};

// The process-wide publisher.
UsbDevicePublisher& usbPublisher();

// On an arrival while no search runs and no port is known (both read from
// the devices without the reader lock): runs the search to its end on the
// calling (watch) thread, then shows "连接读卡器成功"
// when it found a reader. A removal changes nothing: the known port stays.
class ReaderArrivalObserver : public UsbDeviceNotifier {
 public:
  using Search = std::function<void()>;
  // `search` is the reader search of `devices` (findReader unless a test
  // gives another); `devices` must outlive the observer.
  ReaderArrivalObserver(device::Devices* devices, Search search);

  void Add(const std::string& device) override;
  void Remove(const std::string& device) override;

 private:
  device::Devices* devices_;
  Search search_;
};

}  // namespace pelquin::app
