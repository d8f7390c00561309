// Waking a thread that waits for a termination request, without a request
// from outside: the thread that watches for one beside the desktop's event
// loop then waits without a timeout, and so never wakes while the service
// is idle, yet still ends when the loop ends first.
#pragma once

#include <thread>

namespace pelquin::platform {

// Ends the Env::WaitForTerminationSignal() that `waiter` is in, or the next
// one it makes, as a request would. On POSIX a SIGTERM for that thread
// alone (it blocks the signal, as every thread of the process does, and
// takes it in its wait; no other thread sees it); on Windows the request
// event, which only such a wait takes.
void WakeTerminationWaiter(std::thread& waiter);

}  // namespace pelquin::platform
