/*
 * Starts the reader search and two servers, logging one that fails while still starting the next,
 * and stops them again in turn.
 */
#include "app/server_switch.h"

#include "service/logger.h"
#include "service/settings.h"

namespace pelquin::app {

void ServerSwitch::Start() {
  searches_->Start();
  platform::Status s = http_->Start(service::settings().serverPort);
  if (!s.ok()) service::Log(s.message);
  s = push_->Start();
  if (!s.ok()) service::Log(s.message);
}

void ServerSwitch::Stop() {
  http_->Stop();
  push_->Stop();
  push_->StopReading();
  devices_->findingReader = false;
}

}  // namespace pelquin::app
