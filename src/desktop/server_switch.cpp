/*
 * Starts the searches, then the HTTP server, then the push channel; a failed start is only logged,
 * so the later steps still run.
 */
#include "desktop/server_switch.h"

#include "service/logger.h"
#include "service/settings.h"
#include "webapi/push_channel.h"

namespace pelquin::desktop {

void ServerSwitch::Start() {
  searches_->Start();
  platform::Status s = http_->Start(service::settings().serverPort);
  if (!s.ok()) service::Log(s.message);
  s = webapi::startSocketio();
  if (!s.ok()) service::Log(s.message);
}

void ServerSwitch::Stop() {
  http_->Stop();
  webapi::stopSocketio();
  webapi::reading = false;
  readerdll::findingReader = false;
}

}  // namespace pelquin::desktop
