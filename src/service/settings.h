// The process-wide settings record, filled once from config.ini before any
// server starts and read-only afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelquin::service {

inline constexpr const char* qorVersion = "v3.3.4";
// The size at which the log file in the data folder is rotated, unless
// config.ini sets another.
inline constexpr int64_t kDefaultLogFileBytes = 5 * 1024 * 1024;
// How long one call into a device library may take before the device is
// taken for hung, unless config.ini sets another. Generous: a slow serial
// reader answers a card read in about a second.
inline constexpr int64_t kDefaultDeviceCallSeconds = 15;

struct Settings {
  std::string webapiPort;       // HTTP port as configured, digits only
  std::string serverPort;       // HTTP listen address: "localhost:PORT" or ":PORT"
  std::string httpsServerPort;  // HTTPS listen address, same form
  std::string socketioPort;     // push-channel listen address, same form
  bool enableQuit = false;      // the tray offers its exit entry
  bool enableUI = true;         // log window and tray icon are made
  // Web page origins that may use the service ("https://his.example.org");
  // empty: any page may.
  std::vector<std::string> allowedOrigins;
  // The portrait files a read writes (named by card number) are kept on
  // disk after use, for a site whose own tools read them; off: removed as
  // soon as they are decoded.
  bool keepPortraitFiles = false;
  // The log file's size at which it is rotated.
  int64_t logFileBytes = kDefaultLogFileBytes;
  // The deadline of one call into a device library.
  int64_t deviceCallSeconds = kDefaultDeviceCallSeconds;
};

// The one settings record of the process.
Settings& settings();

}  // namespace pelquin::service
