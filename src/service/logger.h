// The one logger: "YYYY/MM/DD hh:mm:ss message", to the log window when there
// is one, to the log file in the data folder once it is open (beginning with
// the lines logged before), and to the standard error the process started
// with, when it had one. A standard error nobody reads gets what it takes;
// the lines it misses are counted in one later line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pelquin::service {

// Receives every formatted line (with its line feed).
using LogSink = std::function<void(const std::string& line)>;

// Queues the line for the log's writer thread and returns at once; a
// message longer than 16 KB is cut. At exit the writer gets one second to
// write what is queued, so that a standard error nobody reads cannot keep
// the process from ending. When the writer cannot keep up (the queue holds
// 4096 lines or 4 MB), lines are dropped and counted, and a line saying how
// many follows once writing goes on.
void Log(std::string_view message);

// Logs the message, waits up to a second for it to be written, and ends
// the process with exit code 1 at once: no shutdown step runs. For set-up
// failures the service cannot go on without.
[[noreturn]] void LogFatal(std::string_view message);

// Routes log lines to `sink` from now on, after the lines already queued
// have gone to the previous one; an empty sink restores standard error.
// The sink is called on the writer thread.
void SetLogSink(LogSink sink);

// Hands every batch of lines written from now on (one or more whole lines,
// each with its line feed, in order) to `mirror` as well, on the writer
// thread, before they go to the sink or standard error; the log window uses
// it. An empty mirror ends that.
void SetLogMirror(LogSink mirror);

// From the next batch of lines on, the log goes to the file at `path`
// (rotated at `max_bytes`, kKeptLogFiles older files kept beside it; its
// folder must exist), beginning with the lines logged before it opened.
// Returns at once: the writer thread does every
// file operation, so no caller ever waits for the disk.
void OpenLogFile(const std::string& path, int64_t max_bytes);

// Waits up to `timeout` until every line logged so far has been written;
// false when the writer did not catch up in time.
bool FlushLog(std::chrono::milliseconds timeout = std::chrono::seconds(5));


// The line as Log writes it, for the given time parts.
std::string FormatLogLine(int year, int month, int day, int hour, int minute, int second,
                          std::string_view message);

}  // namespace pelquin::service
