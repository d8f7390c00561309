// The one logger: "YYYY/MM/DD hh:mm:ss message", to the log window when there
// is one, else to the standard error the process started with.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pelquin::service {

// Receives every formatted line (with its line feed).
using LogSink = std::function<void(const std::string& line)>;

void Log(std::string_view message);

// Routes log lines to `sink` from now on; an empty sink restores standard error.
void SetLogSink(LogSink sink);

// The line as Log writes it, for the given time parts.
std::string FormatLogLine(int year, int month, int day, int hour, int minute, int second,
                          std::string_view message);

}  // namespace pelquin::service
