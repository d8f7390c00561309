// PosixEnv: the termination signals.
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "platform/posix/env_posix.h"
#include "platform/termination_wake.h"

namespace pelquin::platform {

// Threads inherit the mask of the thread that creates them, so this has to run before the others
// start: a thread with SIGTERM left unblocked could take its default action and end the process.
Status PosixEnv::BlockTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);
  return Status::Ok();
}

void PosixEnv::WaitForTerminationSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
}

bool PosixEnv::WaitForTerminationSignal(int timeout_ms) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // 1500 ms becomes 1 s and 500000000 ns; 0 takes only a signal that is already pending.
  timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  return sigtimedwait(&set, nullptr, &timeout) > 0;
}

void WakeTerminationWaiter(std::thread& waiter) {
  // A thread already joined or never started has no handle to signal.
  if (waiter.joinable()) pthread_kill(waiter.native_handle(), SIGTERM);
}

}  // namespace pelquin::platform
