// USB device arrivals and removals from udev: the monitor's socket and an
// eventfd are polled together on the watch's own thread, so that destroying
// the watch wakes that thread at once, whether or not events come.
#include "platform/posix/usb_watch_posix.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace pelquin::platform {

namespace {

Status UdevError(const char* what) {
  int error = errno != 0 ? errno : EIO;
  return Status::Error(error, std::string(what) + ": " + std::strerror(error));
}

class UdevUsbWatch : public UsbDeviceWatch {
 public:
  // Takes over the references and the descriptor.
  UdevUsbWatch(udev* context, udev_monitor* monitor, int stop_fd, UsbDeviceListener listener)
      : context_(context), monitor_(monitor), stop_fd_(stop_fd), listener_(std::move(listener)) {}

  Status Start() {
    try {
      thread_ = std::thread([this] { Run(); });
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
    udev_monitor_unref(monitor_);
    udev_unref(context_);
    close(stop_fd_);
  }

 private:
  void Run() {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      if (fds[0].revents & POLLIN) Deliver();
    }
  }

  // Hands one received event to the listener; actions other than arrival
  // and removal (bind, change...) are no concern of the listener's.
  void Deliver() {
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (device == nullptr) return;
    const char* action = udev_device_get_action(device);
    const char* path = udev_device_get_syspath(device);
    if (action != nullptr && path != nullptr) {
      if (std::strcmp(action, "add") == 0) listener_(UsbDeviceChange::kArrival, path);
      if (std::strcmp(action, "remove") == 0) listener_(UsbDeviceChange::kRemoval, path);
    }
    udev_device_unref(device);
  }

  udev* context_;
  udev_monitor* monitor_;
  int stop_fd_;
  UsbDeviceListener listener_;
  std::thread thread_;
};

}  // namespace

Status StartUdevUsbWatch(UsbDeviceListener listener, std::unique_ptr<UsbDeviceWatch>* watch) {
  errno = 0;
  udev* context = udev_new();
  if (context == nullptr) return UdevError("udev_new");
  // The "udev" source sends a device once udev has set it up (its device
  // node exists and has its permissions), unlike the kernel's own events.
  errno = 0;
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  if (monitor == nullptr) {
    Status s = UdevError("udev monitor (netlink)");
    udev_unref(context);
    return s;
  }
  errno = 0;
  int failed = udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device");
  if (failed == 0) failed = udev_monitor_enable_receiving(monitor);
  if (failed != 0) {
    if (failed < 0 && errno == 0) errno = -failed;
    Status s = UdevError("udev monitor");
    udev_monitor_unref(monitor);
    udev_unref(context);
    return s;
  }
  int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    Status s = UdevError("eventfd");
    udev_monitor_unref(monitor);
    udev_unref(context);
    return s;
  }
  auto started = std::make_unique<UdevUsbWatch>(context, monitor, stop_fd, std::move(listener));
  Status s = started->Start();
  if (s.ok()) *watch = std::move(started);
  return s;
}

}  // namespace pelquin::platform
