#pragma once

namespace pelquin::service {

// Makes "./logs/panic.log" (appended to, never truncated) the process's
// standard error, so that crash reports land there, and has a fatal signal
// write one (the signal and a stack trace) before the process ends. A failure is reported
// on standard error and start-up goes on.
void InitPanicFile();

}  // namespace pelquin::service
