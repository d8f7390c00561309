#include "webapi/web_api_router.h"

#include "service/settings.h"
#include "webapi/card_routes.h"
#include "webapi/face_handlers.h"
#include "webapi/fingerprint_handlers.h"
#include "webapi/front_end_page.h"
#include "webapi/m1_handlers.h"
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
}  // namespace

std::shared_ptr<Router> getWebApiRouter(WorkerPool* workers, RouterLogSink log_sink) {
  auto router = std::make_shared<Router>(workers);
  router->SetLogSink(std::move(log_sink));
  const ServicePorts ports = ServicePorts::FromSettings();
  router->SetOriginPolicy(OriginPolicy::FromSettings());
  router->SetFileHeaders({{"Content-Security-Policy", FrontEndContentSecurityPolicy(ports)}});
  router->Add("GET", "/api/Version", GetQorVersion, Execution::kInline);
  AddCardRoutes(*router);
  AddM1Routes(*router);
  AddFingerprintRoutes(*router);
  AddFaceRoutes(*router);
  AddSoundRoutes(*router);
  router->Add("GET", kServiceAddressPath,
              [ports](RequestContext& c) { AnswerServiceAddress(ports, c); }, Execution::kInline);
  router->AddFile("/", kFrontEndIndex);
  router->AddFile(kSocketIoClientPath, kSocketIoClient);
  router->AddCrossOriginFile(kClientModulePath, kClientModule);
  router->AddFolder("/static", kFrontEndStatic);
  return router;
}

}  // namespace pelquin::webapi
