// The report a crashing process leaves on its standard error (the crash log
// by then): which fatal signal ended it and the stack of the thread it hit.
#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/crash_report_posix.h"

namespace pelquin::platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
  }
  return "fatal signal";
}

// Only async-signal-safe calls from here on: the process is in an unknown state.
void Write(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

void WriteNumber(long value) {
  char digits[24];
  int i = sizeof digits;
  digits[--i] = '\0';
  bool negative = value < 0;
  unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : value;
  do {
    digits[--i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 && i > 1);
  if (negative) digits[--i] = '-';
  Write(digits + i);
}

void OnFatalSignal(int signal_number, siginfo_t* info, void*) {
  Write("\npanic: ");
  Write(SignalName(signal_number));
  Write(" in process ");
  WriteNumber(static_cast<long>(getpid()));
  if (signal_number == SIGSEGV || signal_number == SIGBUS) {
    Write(" at address 0x");
    char hex[2 * sizeof(void*) + 1];
    auto address = reinterpret_cast<unsigned long>(info->si_addr);
    for (int k = static_cast<int>(sizeof hex) - 2; k >= 0; --k, address >>= 4) {
      hex[k] = "0123456789abcdef"[address & 0xF];
    }
    hex[sizeof hex - 1] = '\0';
    Write(hex);
  }
  Write("\nstack:\n");
  void* frames[64];
  int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
  Write("\n");
  // End as the signal would have: the default action, raised again.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Room for the handler when the crash is a stack overflow of the main thread.
alignas(16) char alternate_stack[64 * 1024];

}  // namespace

void InstallPosixCrashReport() {
  // backtrace() loads its unwinder on first use; load it now, not in a crash.
  void* warm_up[1];
  backtrace(warm_up, 1);
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kFatalSignals) sigaction(signal_number, &action, nullptr);
}

}  // namespace pelquin::platform
