// The push channel: a socket.io server on its own port through which a page
// starts a continuous card read and receives every card as an event, and
// the folder "./asset" served beside it.
#pragma once

#include <atomic>
#include <string>

#include "platform/env.h"

namespace pelquin::webapi {

// The read loop is (to be) running; the loop ends when it finds it false.
extern std::atomic<bool> reading;
// The loop reads the card's fingerprint data too.
extern std::atomic<bool> readFp;

// Builds the server and its handlers once, before the first start, and
// logs "Socket IO Serving at localhost:" with the port of socketioPort.
void setupSocketIo();

// Serves on settings().socketioPort on threads of its own and returns at
// once. The result says why it could not listen; callers may ignore it.
platform::Status startSocketio();
// Serves on `address` instead ("127.0.0.1:0" picks a free port).
platform::Status startSocketio(const std::string& address);

// Ends every connection with a close packet, stops accepting and frees the
// port; running requests get up to a second. startSocketio serves again.
void stopSocketio();

// The port being served, 0 when stopped.
uint16_t socketioListeningPort();

// Asks the read loop to end and waits up to `timeout_ms` for it; true when
// no loop runs any more. For shutdown, before the reader libraries go.
bool endReadLoop(int timeout_ms = 3000);

}  // namespace pelquin::webapi
