// The Pelquin entry: start-up order and shutdown steps.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/server_switch.h"
#include "app/tray_actions.h"
#include "app/usb_watch.h"
#include "desktop/desktop.h"
#include "device/devices.h"
#include "face/face_program.h"
#include "net/server.h"
#include "platform/descriptor_limit.h"
#include "platform/env.h"
#include "platform/termination_wake.h"
#include "fingerprint/fp_dll.h"
#include "readerdll/reader_dll.h"
#include "readerdll/reader_search.h"
#include "readerdll/working_files.h"
#include "service/app_paths.h"
#include "service/config_ports.h"
#include "service/log_file.h"
#include "service/logger.h"
#include "service/panic_log.h"
#include "service/settings.h"
#include "service/single_instance.h"
#include "service/stop_signal.h"
#include "webapi/api_server.h"
#include "webapi/push_channel.h"
#include "webapi/web_api_router.h"
#include "webapi/worker_pool.h"

namespace {

using pelquin::platform::Env;
using pelquin::service::Log;
using pelquin::service::settings;

// The shutdown steps, in their order, on every normal way out once armed.
class ShutdownSteps {
 public:
  explicit ShutdownSteps(pelquin::device::Devices* devices) : devices_(devices) {}
  ~ShutdownSteps() {
    using pelquin::device::Family;
    // Everything that drove the reader has been joined by now; the lock
    // keeps it so should anything be left.
    pelquin::device::ReaderHold reader = devices_->Hold();
    pelquin::face::closeAIFace(reader);
    // A library call that hangs keeps its library: freeing it would pull the
    // code from under the call. Such a family is given a short grace and
    // then left as it is.
    const bool scanner_idle = Settled(Family::kScanner);
    const bool reader_idle = Settled(Family::kReader);
    if (scanner_idle) pelquin::fingerprint::freeFpLibs();
    if (reader_idle) pelquin::readerdll::freeLibs();
    if (!scanner_idle || !reader_idle) Log("设备调用未返回，服务直接退出");
    // A session that is ending waits for this before it ends the process:
    // the log's last lines are written first.
    pelquin::service::FlushLog(std::chrono::seconds(1));
    Env::Default()->ShutdownFinished();
    // The hung call's thread cannot be joined: the process ends here, with
    // every other step done, so that a new start finds no instance left.
    if (!scanner_idle || !reader_idle) std::_Exit(0);
  }

 private:
  bool Settled(pelquin::device::Family family) {
    return devices_->thread(family).Settle(pelquin::device::DeviceThread::kStopGrace);
  }

  pelquin::device::Devices* devices_;
};

// The HTTPS server: certificate chain and key from the data folder. When it
// cannot serve (missing file, port taken), one line says why.
void startWebapi(pelquin::webapi::ApiServer& server) {
  Log("HTTPS");
  pelquin::net::TlsFiles files{pelquin::service::dataFile("server.crt"),
                                  pelquin::service::dataFile("server.key")};
  pelquin::platform::Status s = server.Start(settings().httpsServerPort, &files);
  if (!s.ok()) Log(s.message);
}

// With a desktop presence the main thread runs its message loop, so a
// termination signal is waited for on a thread of this object's own, which
// ends the loop. The wait has no timeout, so the thread never wakes while
// the service is idle; when the loop ends first (the tray's exit entry),
// the object wakes the thread and ends it.
class TerminationWatch {
 public:
  explicit TerminationWatch(pelquin::desktop::Desktop* desktop)
      : thread_([this, desktop] {
          Env::Default()->WaitForTerminationSignal();
          if (!loop_ended_.load()) desktop->Quit();
        }) {}
  ~TerminationWatch() {
    loop_ended_ = true;
    pelquin::platform::WakeTerminationWaiter(thread_);
    thread_.join();
  }

 private:
  std::atomic<bool> loop_ended_{false};
  std::thread thread_;
};

// Device arrivals from process start on; a watch that cannot start leaves
// the start-up search and the tray's start entry to find the reader. The
// watch sets itself up on its own thread; ReportUsbWatchSetUp, once
// start-up has done other work, says whether it could.
std::unique_ptr<pelquin::platform::UsbDeviceWatch> StartUsbWatch(Env* env) {
  std::unique_ptr<pelquin::platform::UsbDeviceWatch> watch;
  pelquin::platform::Status s = env->WatchUsbDevices(
      [](pelquin::platform::UsbDeviceChange change, const std::string& device) {
        pelquin::app::usbPublisher().notify(change, device);
      },
      &watch);
  if (!s.ok()) Log("USB设备监视启动失败: " + s.message);
  return watch;
}

void ReportUsbWatchSetUp(pelquin::platform::UsbDeviceWatch* watch) {
  if (watch == nullptr) return;  // its start was logged
  if (pelquin::platform::Status s = watch->AwaitSetUp(); !s.ok()) {
    Log("USB设备监视启动失败: " + s.message);
  }
}

// The desktop presence when enableUI asks for it and a display exists; its
// log window is made here. Without a display the service runs without it.
std::unique_ptr<pelquin::desktop::Desktop> OpenDesktopPresence() {
  if (!settings().enableUI) return nullptr;
  std::string why;
  std::unique_ptr<pelquin::desktop::Desktop> desktop = pelquin::desktop::NewDesktop(&why);
  if (!desktop) {
    Log("没有可用的桌面显示，服务在无界面模式下运行: " + why);
    return nullptr;
  }
  if (pelquin::platform::Status s = desktop->SetupLogView(); !s.ok()) {
    pelquin::service::LogFatal(s.message);
  }
  return desktop;
}

}  // namespace

int main() {
  // First of all: the platform layer opens any closed standard stream on
  // the null device before a file or socket can take its number.
  Env* env = Env::Default();
  // The service's files (main.ico, asset, the front end, logs) sit beside
  // the executable. Started from elsewhere, as autostart at logon does (the
  // system folder on Windows), it works from its own folder all the same.
  if (std::string own; env->ExecutableFolder(&own).ok()) env->SetWorkingFolder(own);
  // The service handles identity data: whatever it, the libraries it loads
  // and the programs it starts create is its user's alone.
  env->RestrictNewFilesToOwner();
  // Before any thread starts, so that every thread leaves the termination
  // signals to the main thread.
  pelquin::platform::Status termination_requests = env->BlockTerminationSignals();
  pelquin::service::InitPanicFile();
  std::unique_ptr<pelquin::platform::UsbDeviceWatch> usb_watch = StartUsbWatch(env);

  if (pelquin::service::AnotherInstanceRuns()) {
    // The standard error the process started with gets the message first;
    // the user sees it in a message box where there is a display for one.
    env->WriteOriginalStderr(std::string(pelquin::desktop::kAlreadyRunningTitle) + ": " +
                             std::string(pelquin::desktop::kAlreadyRunningText) + "\n");
    pelquin::desktop::ShowMessageBox(pelquin::desktop::kAlreadyRunningTitle,
                                     pelquin::desktop::kAlreadyRunningText);
    return 1;
  }

  pelquin::service::getConfigPorts();
  // A data folder an older build made readable by everyone becomes the
  // user's alone; then the log goes to its file there, and what an earlier
  // run left of a read in the working folder (files named by ID numbers)
  // is removed.
  if (pelquin::platform::Status s = pelquin::service::SecureDataFolder(); !s.ok()) Log(s.message);
  if (pelquin::platform::Status s = pelquin::service::OpenServiceLogFile(); !s.ok()) {
    Log("日志文件无法打开: " + s.message);
  }
  if (!termination_requests.ok()) Log(termination_requests.message);
  if (!settings().keepPortraitFiles) pelquin::readerdll::RemoveWorkingFiles();
  std::unique_ptr<pelquin::desktop::Desktop> desktop = OpenDesktopPresence();
  Log(std::string("Ledano读卡WEBAPI服务启动，版本") + pelquin::service::qorVersion);

  pelquin::readerdll::LoadSdtApi();
  pelquin::readerdll::LoadQorDll();
  pelquin::readerdll::LoadWltRS();
  // Long set up by now: asking does not hold start-up.
  ReportUsbWatchSetUp(usb_watch.get());

  // The devices and their lock, for everything below; they outlive all
  // that drives them.
  pelquin::device::Devices devices(env);
  ShutdownSteps shutdown_steps(&devices);
  // Declared after the shutdown steps: its threads are joined before them.
  pelquin::webapi::WorkerPool workers;

  // Room for the connections the servers bound themselves to, where the
  // system's default (often 1024 descriptors) leaves less. A limit that
  // cannot be read keeps the bounds sized for that default.
  if (std::optional<size_t> descriptors = pelquin::platform::RaiseOpenDescriptorLimit(
          pelquin::net::kDescriptorsForMostConnections)) {
    pelquin::net::SizeConnectionLimits(*descriptors);
  }
  auto http_router = pelquin::webapi::getWebApiRouter(&workers, &devices, nullptr);
  Log("HTTP");
  pelquin::webapi::ApiServer http_server(http_router);
  if (pelquin::platform::Status s = http_server.Start(settings().serverPort); !s.ok()) {
    Log(s.message);
  }

  auto https_router = pelquin::webapi::getWebApiRouter(&workers, &devices, nullptr);
  pelquin::webapi::ApiServer https_server(https_router);

  // A device arriving while no reader port is known starts a search.
  pelquin::app::ReaderArrivalObserver usbobserver(
      &devices, [&devices] { pelquin::readerdll::findReader(devices); });
  pelquin::app::usbPublisher().addSubscriber(&usbobserver);

  // The reader search runs without the reader lock, on a thread of its own.
  pelquin::readerdll::SearchThreads searches(&devices);
  searches.Start();

  pelquin::webapi::PushChannel push_channel(&devices);
  if (pelquin::platform::Status s = push_channel.Start(); !s.ok()) Log(s.message);

  // HTTPS starts on a thread of its own: reading its certificate and key
  // never holds up the rest.
  std::thread https_start([&https_server] { startWebapi(https_server); });

  if (desktop) {
    pelquin::app::ServerSwitch server_switch(&http_server, &push_channel, &searches, &devices);
    pelquin::desktop::TraySettings tray;
    tray.demo_address = "http://localhost:" + settings().webapiPort;
    tray.config_path = pelquin::service::dataFile("config.ini");
    tray.data_folder = pelquin::service::getAppDataPath();
    tray.enable_quit = settings().enableQuit;
    TerminationWatch termination(desktop.get());
    pelquin::platform::Status s =
        desktop->RunTray(tray, pelquin::app::TrayActionsFor(&server_switch, desktop.get()));
    if (!s.ok()) pelquin::service::LogFatal(s.message);
  } else {
    // Without a desktop presence the service keeps serving until it is
    // asked to terminate.
    env->WaitForTerminationSignal();
  }
  Log("服务退出");
  // No new requests...
  https_start.join();
  http_server.Stop();
  push_channel.Stop();
  https_server.Stop();
  // ...then every wait ends at its next pause, and whatever still drives a
  // device (a call already inside a maker's library) is waited for, so that
  // nothing calls into a library after the shutdown steps free it.
  pelquin::service::RequestStop();
  push_channel.EndReadLoop(60000);
  usb_watch.reset();
  searches.JoinAll();
  workers.Stop();
  desktop.reset();
  return 0;
}
