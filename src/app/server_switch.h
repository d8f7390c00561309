// The tray's start and stop of the HTTP and push-channel servers. The
// HTTPS server is started once and not touched here.
#pragma once

#include "device/devices.h"
#include "readerdll/reader_search.h"
#include "webapi/api_server.h"
#include "webapi/push_channel.h"

namespace pelquin::app {

class ServerSwitch {
 public:
  // A stop ends the search of `devices`; everything must outlive the switch.
  ServerSwitch(webapi::ApiServer* http, webapi::PushChannel* push,
               readerdll::SearchThreads* searches, device::Devices* devices)
      : http_(http), push_(push), searches_(searches), devices_(devices) {}

  // The reader search on a thread of its own, HTTP on serverPort with the
  // same router, and the push channel.
  void Start();
  // HTTP stops accepting at once and gives running requests a second; the
  // push channel closes its connections; the read loop and a running
  // search end. Both ports are free when it returns.
  void Stop();

 private:
  webapi::ApiServer* http_;
  webapi::PushChannel* push_;
  readerdll::SearchThreads* searches_;
  device::Devices* devices_;
};

}  // namespace pelquin::app
