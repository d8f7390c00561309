#include "webapi/web_api_router.h"

#include "service/settings.h"
#include "webapi/card_routes.h"
#include "webapi/face_handlers.h"
#include "webapi/fingerprint_handlers.h"
#include "webapi/m1_handlers.h"
#include "webapi/sound_handlers.h"
#include "webapi/version_handler.h"

namespace pelquin::webapi {

namespace {
// Folders of the demo page, relative to the working directory.
constexpr const char* kFrontEndIndex = "vue/PelquinFrontEnd/dist/index.html";
constexpr const char* kFrontEndStatic = "vue/PelquinFrontEnd/dist/static";
}  // namespace

std::shared_ptr<Router> getWebApiRouter(WorkerPool* workers, RouterLogSink log_sink) {
  auto router = std::make_shared<Router>(workers);
  router->SetLogSink(std::move(log_sink));
  router->SetOriginPolicy(OriginPolicy(service::settings().allowedOrigins));
  router->Add("GET", "/api/Version", GetQorVersion, Execution::kInline);
  AddCardRoutes(*router);
  AddM1Routes(*router);
  AddFingerprintRoutes(*router);
  AddFaceRoutes(*router);
  AddSoundRoutes(*router);
  router->AddFile("/", kFrontEndIndex);
  router->AddFolder("/static", kFrontEndStatic);
  return router;
}

}  // namespace pelquin::webapi
