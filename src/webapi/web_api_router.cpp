#include "webapi/web_api_router.h"

#include <vector>

#include "service/settings.h"
#include "webapi/face_handlers.h"
#include "webapi/fingerprint_handlers.h"
#include "webapi/front_end_page.h"
#include "webapi/get_image_handler.h"
#include "webapi/m1_handlers.h"
#include "webapi/read_msg_handler.h"
#include "webapi/reader_admin_handlers.h"
#include "webapi/sound_handlers.h"
#include "webapi/version_handler.h"

namespace pelquin::webapi {

namespace {
// Folders of the demo page, relative to the working directory.
constexpr const char* kFrontEndIndex = "vue/PelquinFrontEnd/dist/index.html";
constexpr const char* kFrontEndStatic = "vue/PelquinFrontEnd/dist/static";
// The socket.io client script of the push server's files, served to the
// page from its own origin too: the page runs no script of another.
constexpr const char* kSocketIoClientPath = "/static/socket.io.js";
constexpr const char* kSocketIoClient = "asset/socket.io.js";
// The client module, which other sites' pages import.
constexpr const char* kClientModulePath = "/static/pelquin.js";
constexpr const char* kClientModule = "vue/PelquinFrontEnd/dist/static/pelquin.js";

// Lists of stored features for 1:N come as form bodies of about 1 KB an entry.
constexpr size_t kFpListBodyLimit = 16 * 1024 * 1024;
// Photos come as base64 in the body: room for large camera pictures.
constexpr size_t kFaceBodyLimit = 16 * 1024 * 1024;

struct RouteRow {
  RouteRow(const char* method, std::string path, Handler handler, Execution execution,
           size_t body_limit = kSmallBodyLimit,
           WhenCallerLeaves when_caller_leaves = WhenCallerLeaves::kDrop)
      : method(method), path(std::move(path)), handler(std::move(handler)), execution(execution),
        body_limit(body_limit), when_caller_leaves(when_caller_leaves) {}
  RouteRow(const char* method, std::string path, ReaderHandler handler, ReaderTurn turn,
           size_t body_limit = kSmallBodyLimit,
           WhenCallerLeaves when_caller_leaves = WhenCallerLeaves::kDrop)
      : method(method), path(std::move(path)), reader_handler(std::move(handler)), turn(turn),
        body_limit(body_limit), when_caller_leaves(when_caller_leaves) {}

  const char* method;
  std::string path;
  Handler handler;
  ReaderHandler reader_handler;
  Execution execution = Execution::kOffIoThread;
  ReaderTurn turn = ReaderTurn::kReaderTry;
  size_t body_limit;
  WhenCallerLeaves when_caller_leaves;
};

// Every route of the local web API, one a row: method, path, handler, how
// it runs (kInline on the I/O thread; kReaderTry and kReaderWait on a worker
// holding the reader lock, taken by try or by waiting, with a handler that
// takes the hold), the longest body it
// takes, and whether it still runs for a caller who has left.
//
// Everything that takes the reader lock runs off the I/O threads: a read may
// poll the reader for an hour, and SetPort waits for it. What a caller wants
// for its effect (closing a device, choosing a port, a halt, a sound) runs
// to its end even when the caller has gone: a page closing the scanner as
// it unloads does not wait for the answer.
std::vector<RouteRow> RouteTable(const ServicePorts& ports) {
  using enum Execution;
  using enum ReaderTurn;
  using enum WhenCallerLeaves;
  const size_t kSmall = kSmallBodyLimit;
  return {
      {"GET", "/api/Version", GetQorVersion, kInline},
      // identity card and reader
      {"GET", "/api/ReadMsg", QorReadMsg, kReaderTry},
      {"GET", "/api/GetImage", getImage, kInline},
      {"GET", "/api/SetPort", QorSetPort, kReaderWait, kSmall, kRunAnyway},
      {"GET", "/api/GetSAMID", QorGetSAMID, kReaderTry},
      {"GET", "/api/GetIDSerialNo", QorGetSecCardID, kReaderTry},
      {"GET", "/api/GetSAMStatus", QorGetSAMStatus, kReaderTry},
      // M1 cards
      {"GET", "/api/M1Reset", M1Reset, kReaderTry},
      {"GET", "/api/M1AuthenKey", M1AuthenKey, kReaderTry},
      {"GET", "/api/M1ReadBlock", M1ReadBlock, kReaderTry},
      {"GET", "/api/M1WriteBlock", M1WriteBlock, kReaderTry, kSmall, kRunAnyway},
      {"GET", "/api/M1Halt", M1Halt, kReaderTry, kSmall, kRunAnyway},
      // fingerprint scanner
      {"GET", "/api/InitFP", InitFP, kReaderTry},
      {"GET", "/api/GetFPData", GetFPData, kReaderTry},
      {"GET", "/api/GetFPMatch", Fp_match, kReaderTry},
      {"POST", "/api/FPMatch", Fp_matchs, kReaderTry, kFpListBodyLimit},
      {"GET", "/api/CloseFP", CloseFP, kReaderWait, kSmall, kRunAnyway},
      // face program and camera
      {"GET", "/api/FaceMatch", QorMatchFace, kReaderWait},
      {"POST", "/api/FaceMatch", QorMatchFace, kReaderWait, kFaceBodyLimit},
      {"GET", "/api/takePhoto", QorTakePhoto, kReaderWait},
      // beep and sound
      {"GET", "/api/Beep", Beep, kReaderTry, kSmall, kRunAnyway},
      {"GET", "/api/playSound", QorPlaySound, kReaderWait, kSmall, kRunAnyway},
      // the demo page's own address book
      {"GET", kServiceAddressPath, [ports](RequestContext& c) { AnswerServiceAddress(ports, c); },
       kInline},
  };
}

}  // namespace

std::shared_ptr<Router> getWebApiRouter(WorkerPool* workers, device::Devices* devices,
                                        RouterLogSink log_sink) {
  auto router = std::make_shared<Router>(workers, devices);
  router->SetLogSink(std::move(log_sink));
  const ServicePorts ports = ServicePorts::FromSettings();
  router->SetOriginPolicy(OriginPolicy::FromSettings());
  router->SetFileHeaders([ports](const net::HttpRequest& request) {
    return std::vector<std::pair<std::string, std::string>>{
        {"Content-Security-Policy", FrontEndContentSecurityPolicy(ports, request.Header("Host"))}};
  });
  for (RouteRow& row : RouteTable(ports)) {
    if (row.reader_handler) {
      router->Add(row.method, std::move(row.path), std::move(row.reader_handler), row.turn,
                  row.body_limit, row.when_caller_leaves);
    } else {
      router->Add(row.method, std::move(row.path), std::move(row.handler), row.execution,
                  row.body_limit, row.when_caller_leaves);
    }
  }
  router->AddFile("/", kFrontEndIndex);
  router->AddFile(kSocketIoClientPath, kSocketIoClient);
  router->AddCrossOriginFile(kClientModulePath, kClientModule);
  router->AddFolder("/static", kFrontEndStatic);
  return router;
}

}  // namespace pelquin::webapi
