/*
 * Passes USB changes from a process-wide publisher to its subscribers; the observer here answers
 * an arrival with a reader search.
 */
#include "app/usb_watch.h"

#include "readerdll/reader_search.h"

namespace pelquin::app {

void UsbDevicePublisher::addSubscriber(UsbDeviceNotifier* subscriber) {
  std::lock_guard<std::mutex> lock(mutex_);
  subscribers_.push_back(subscriber);
}

void UsbDevicePublisher::notify(platform::UsbDeviceChange change, const std::string& device) {
  // Held during the subscribers' calls, so Add and Remove must not call back into this publisher:
  // the mutex is not recursive.
  std::lock_guard<std::mutex> lock(mutex_);
  for (UsbDeviceNotifier* subscriber : subscribers_) {
    if (change == platform::UsbDeviceChange::kArrival) {
      subscriber->Add(device);
    } else {
      subscriber->Remove(device);
    }
  }
}

UsbDevicePublisher& usbPublisher() {
  static UsbDevicePublisher publisher;
  return publisher;
}

ReaderArrivalObserver::ReaderArrivalObserver(device::Devices* devices, Search search)
    : devices_(devices), search_(std::move(search)) {}

void ReaderArrivalObserver::Add(const std::string&) {
  if (devices_->findingReader.load() || devices_->m_iPort.load() > 0) return;
  search_();
  // The search returns nothing; its success shows only in m_iPort, which is therefore read again.
  if (devices_->m_iPort.load() > 0) {
    readerdll::ShowReaderBalloon(readerdll::kReaderConnectedText);
  }
}

void ReaderArrivalObserver::Remove(const std::string&) {}

}  // namespace pelquin::app
