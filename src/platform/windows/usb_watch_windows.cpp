// USB device arrivals and removals: a message-only window registered for
// the device interface notifications of every class, its message loop on
// the watch's own thread. Destroying the watch closes the window, which
// ends the loop, and joins the thread.
#include "platform/windows/usb_watch_windows.h"

#include <windows.h>

#include <dbt.h>

#include <future>
#include <system_error>
#include <thread>

#include "platform/windows/error_windows.h"
#include "platform/windows/text_windows.h"

namespace pelquin::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"opensimdash";

// The USB device interface class.
constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

class WindowsUsbWatch : public UsbDeviceWatch {
 public:
  explicit WindowsUsbWatch(UsbDeviceListener listener) : listener_(std::move(listener)) {}

  ~WindowsUsbWatch() override {
    if (!thread_.joinable()) return;
    // WM_CLOSE destroys the window, whose end ends the loop; it waits its
    // turn behind a listener call that is still running.
    PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }

  // The window and its registration were had before the watch was handed
  // out (Start waits for them).
  Status AwaitSetUp() override { return Status::Ok(); }

  // Starts the thread and waits until it has its window and registration,
  // or has failed to get them.
  Status Start() {
    std::promise<Status> ready;
    std::future<Status> result = ready.get_future();
    try {
      // The thread owns the promise: it may still be inside set_value when
      // this returns.
      thread_ = std::thread([this, ready = std::move(ready)]() mutable { Run(&ready); });
    } catch (const std::system_error& e) {
      return Status::Error(e.code().value(), std::string("watch thread: ") + e.what());
    }
    Status s = result.get();
    if (!s.ok()) thread_.join();  // it has ended
    return s;
  }

 private:
  void Run(std::promise<Status>* ready) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    // A second watch in the same process finds the class there already.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      ready->set_value(LastErrorStatus("RegisterClassEx failed"));
      return;
    }
    window_ = CreateWindowExW(0, kWindowClass, kWindowClass, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              instance, nullptr);
    if (window_ == nullptr) {
      ready->set_value(LastErrorStatus("CreateWindowEx failed"));
      return;
    }
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kUsbDeviceInterface;
    HDEVNOTIFY registration = RegisterDeviceNotificationW(
        window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    if (registration == nullptr) {
      Status s = LastErrorStatus("RegisterDeviceNotification failed");
      DestroyWindow(window_);
      ready->set_value(s);
      return;
    }
    ready->set_value(Status::Ok());

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    UnregisterDeviceNotification(registration);
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* watch = reinterpret_cast<WindowsUsbWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_DEVICECHANGE:
        if (watch != nullptr &&
            (wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE)) {
          watch->listener_(
              wparam == DBT_DEVICEARRIVAL ? UsbDeviceChange::kArrival : UsbDeviceChange::kRemoval,
              DeviceName(lparam));
        }
        return 0;
      case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // The device's interface path ("\\?\USB#VID_...") for a device interface
  // notification; empty for other kinds.
  static std::string DeviceName(LPARAM lparam) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return {};
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    return Narrow(device->dbcc_name);
  }

  UsbDeviceListener listener_;
  HWND window_ = nullptr;
  std::thread thread_;
};

}  // namespace

Status StartWindowsUsbWatch(UsbDeviceListener listener, std::unique_ptr<UsbDeviceWatch>* watch) {
  auto started = std::make_unique<WindowsUsbWatch>(std::move(listener));
  Status s = started->Start();
  if (s.ok()) *watch = std::move(started);
  return s;
}

}  // namespace pelquin::platform
