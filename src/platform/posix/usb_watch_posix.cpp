// USB device arrivals and removals from udev: the monitor's socket and an
// eventfd are polled together on the watch's own thread, so that destroying
// the watch wakes that thread at once, whether or not events come. The
// thread opens the monitor itself: udev's set-up (its settings file, the
// mount table, the netlink socket) costs the caller no time, and udev's
// objects, which are not made for sharing, never leave that thread.
#include "platform/posix/usb_watch_posix.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>

namespace pelquin::platform {

namespace {

Status UdevError(const char* what) {
  int error = errno != 0 ? errno : EIO;
  return Status::Error(error, std::string(what) + ": " + std::strerror(error));
}

// udev's context and its monitor of USB devices, released together.
class UdevMonitor {
 public:
  UdevMonitor() = default;
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;
  ~UdevMonitor() {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (context_ != nullptr) udev_unref(context_);
  }

  Status Open() {
    errno = 0;
    context_ = udev_new();
    if (context_ == nullptr) return UdevError("udev_new");
    // The "udev" source sends a device once udev has set it up (its device
    // node exists and has its permissions), unlike the kernel's own events.
    errno = 0;
    monitor_ = udev_monitor_new_from_netlink(context_, "udev");
    if (monitor_ == nullptr) return UdevError("udev monitor (netlink)");
    errno = 0;
    int failed = udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
    if (failed == 0) failed = udev_monitor_enable_receiving(monitor_);
    if (failed != 0) {
      if (failed < 0 && errno == 0) errno = -failed;
      return UdevError("udev monitor");
    }
    return Status::Ok();
  }

  udev_monitor* monitor() const { return monitor_; }

 private:
  udev* context_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

class UdevUsbWatch : public UsbDeviceWatch {
 public:
  // Takes over the descriptor.
  UdevUsbWatch(int stop_fd, UsbDeviceListener listener)
      : stop_fd_(stop_fd), listener_(std::move(listener)) {}

  Status Start() {
    std::promise<Status> set_up;
    set_up_ = set_up.get_future().share();
    try {
      // The thread owns the promise: it may still be inside set_value when
      // the watch is asked.
      thread_ = std::thread([this, set_up = std::move(set_up)]() mutable { Run(&set_up); });
    } catch (const std::system_error& e) {
      return Status::Error(e.code().value(), std::string("watch thread: ") + e.what());
    }
    return Status::Ok();
  }

  ~UdevUsbWatch() override {
    if (thread_.joinable()) {
      uint64_t one = 1;
      while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    close(stop_fd_);
  }

  Status AwaitSetUp() override { return set_up_.get(); }

 private:
  void Run(std::promise<Status>* set_up) {
    UdevMonitor udev;
    Status s = udev.Open();
    set_up->set_value(s);
    if (s.ok()) Watch(udev.monitor());
  }

  void Watch(udev_monitor* monitor) {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      if (fds[0].revents & POLLIN) Deliver(monitor);
    }
  }

  // Hands one received event to the listener; actions other than arrival
  // and removal (bind, change...) are no concern of the listener's.
  void Deliver(udev_monitor* monitor) {
    udev_device* device = udev_monitor_receive_device(monitor);
    if (device == nullptr) return;
    const char* action = udev_device_get_action(device);
    const char* path = udev_device_get_syspath(device);
    if (action != nullptr && path != nullptr) {
      if (std::strcmp(action, "add") == 0) listener_(UsbDeviceChange::kArrival, path);
      if (std::strcmp(action, "remove") == 0) listener_(UsbDeviceChange::kRemoval, path);
    }
    udev_device_unref(device);
  }

  int stop_fd_;
  UsbDeviceListener listener_;
  // Set once by the thread, when the monitor is open or could not be.
  std::shared_future<Status> set_up_;
  std::thread thread_;
};

}  // namespace

Status StartUdevUsbWatch(UsbDeviceListener listener, std::unique_ptr<UsbDeviceWatch>* watch) {
  int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) return UdevError("eventfd");
  auto started = std::make_unique<UdevUsbWatch>(stop_fd, std::move(listener));
  Status s = started->Start();
  if (s.ok()) *watch = std::move(started);
  return s;
}

}  // namespace pelquin::platform
