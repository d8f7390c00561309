#include "service/logger.h"

#include <cstdio>
#include <mutex>

#include "platform/env.h"

namespace pelquin::service {

namespace {
std::mutex sink_mutex;
LogSink& CurrentSink() {
  static LogSink sink;
  return sink;
}
}  // namespace

std::string FormatLogLine(int year, int month, int day, int hour, int minute, int second,
                          std::string_view message) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", year, month, day, hour,
                minute, second);
  std::string line = stamp;
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return line;
}

void Log(std::string_view message) {
  auto* env = platform::Env::Default();
  platform::LocalTime t = env->Now();
  std::string line = FormatLogLine(t.year, t.month, t.day, t.hour, t.minute, t.second, message);
  std::lock_guard<std::mutex> lock(sink_mutex);
  if (CurrentSink()) {
    CurrentSink()(line);
  } else {
    env->WriteOriginalStderr(line);
  }
}

void SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  CurrentSink() = std::move(sink);
}

}  // namespace pelquin::service
