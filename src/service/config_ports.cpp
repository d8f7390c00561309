#include "service/config_ports.h"

#include <optional>

#include "config/config.h"
#include "platform/env.h"
#include "service/app_paths.h"
#include "service/logger.h"
#include "service/settings.h"

namespace pelquin::service {

namespace {

constexpr const char* kConfigFileName = "config.ini";
constexpr const char* kLocalHost = "localhost:";
constexpr const char* kAllInterfaces = ":";

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A key that is missing, or whose variables do not expand, reads as empty.
std::string Value(const config::Config& file, const std::string& section,
                  const std::string& key) {
  std::string value;
  file.String(section, key, &value);
  return value;
}

// The entries of a comma-separated list, without blanks around them; empty
// entries are left out.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    size_t first = text.find_first_not_of(" \t", start);
    size_t last = text.find_last_not_of(" \t", end == 0 ? 0 : end - 1);
    if (first != std::string::npos && first < end && last != std::string::npos && last >= first) {
      entries.push_back(text.substr(first, last - first + 1));
    }
    start = end + 1;
  }
  return entries;
}

// The log's rotation size from a count of KiB; anything but a plain number
// in range gives the default.
int64_t LogFileBytes(const std::string& kib_text) {
  constexpr int64_t kMinKib = 16;
  constexpr int64_t kMaxKib = 1024 * 1024;  // 1 GiB
  if (kib_text.empty() || kib_text.size() > 7) return kDefaultLogFileBytes;
  int64_t kib = 0;
  for (char c : kib_text) {
    if (c < '0' || c > '9') return kDefaultLogFileBytes;
    kib = kib * 10 + (c - '0');
  }
  if (kib < kMinKib || kib > kMaxKib) return kDefaultLogFileBytes;
  return kib * 1024;
}

// The deadline of a device library call from a count of seconds; anything
// but a plain number from 1 to 3600 gives the default.
int64_t DeviceCallSeconds(const std::string& text) {
  constexpr int64_t kMaxSeconds = 3600;
  if (text.empty() || text.size() > 4) return kDefaultDeviceCallSeconds;
  int64_t seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultDeviceCallSeconds;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > kMaxSeconds) return kDefaultDeviceCallSeconds;
  return seconds;
}

void FillFrom(const config::Config& file, Settings* record) {
  std::string http_port = Value(file, "Ports", "webapiPort");
  std::string socketio_port = Value(file, "Ports", "socketioPort");
  std::string https_port = Value(file, "Https", "webapiPort");
  std::string localhost_only = Value(file, "Access", "LocalhostOnly");
  std::string enable_quit = Value(file, "Access", "enableQuit");
  std::string enable_ui = Value(file, "Access", "enableUI");

  std::string host = Lower(localhost_only) == "true" ? kLocalHost : kAllInterfaces;
  record->webapiPort = http_port;
  record->serverPort = host + http_port;
  record->socketioPort = host + socketio_port;
  record->httpsServerPort = host + https_port;
  // Exit is offered only when asked for; the desktop presence is on unless
  // turned off.
  record->enableQuit = Lower(enable_quit) == "true";
  record->enableUI = Lower(enable_ui) != "false";
  // Optional, and not in the default file: without it any page may.
  record->allowedOrigins = SplitList(Value(file, "Access", "allowedOrigins"));
  // Optional and unwritten too: portrait files go once decoded unless a site
  // asks to keep them.
  record->keepPortraitFiles = Lower(Value(file, "Privacy", "keepPortraitFiles")) == "true";
  record->logFileBytes = LogFileBytes(Value(file, "Log", "maxFileKB"));
  // Optional and unwritten: a device whose library takes longer than this
  // for one call is taken for hung.
  record->deviceCallSeconds = DeviceCallSeconds(Value(file, "Device", "callTimeoutSeconds"));
}

void FillDefaults(Settings* record) {
  record->webapiPort = "8989";
  record->serverPort = "localhost:8989";
  record->socketioPort = "localhost:5000";
  record->httpsServerPort = "localhost:9199";
  record->enableUI = true;
  record->enableQuit = true;
}

// The explanatory comment at the top of a new config.ini, naming the file.
std::string ConfigFileHeader(const std::string& config_path) {
  return "服务配置文件\r\n本配置文件位置：\r\n" + config_path +
         "\r\n服务端口配置Ports：\r\n"
         "webapiPort：用于配置http接口，默认为8989,调用示例为\r\n"
         "\thttp://localhost:8989/api/ReadMsg\r\n"
         "webapi读卡参数请参考开发文档\r\n"
         "socketioPort：用于配置Socket.io接口，默认为5000\r\n"
         "Https：设置https端口\r\n"
         "LocalhostOnly：配置服务是否只在本机访问，默认只能本机访问，"
         "如果需要在其他的计算机上访问服务，需要设置为false\r\n"
         "enableQuit：配置是否可以关闭服务，可以使用stop.bat来退出程序\r\n"
         "\r\n"
         "！！配置文件更改后请退出程序，重启Pelquin.exe生效！！\r\n";
}

void WriteDefaultFile(const std::string& path) {
  config::Config file =
      config::Config::New(config::CommentMarker::kHash, config::Separator::kColon, false, true);
  file.AddSection("Ports");
  file.AddSection("Https");
  file.AddOption("Ports", "webapiPort", "8989");
  file.AddOption("Ports", "socketioPort", "5000");
  file.AddOption("Https", "webapiPort", "9199");
  file.AddOption("Access", "LocalhostOnly", "true");
  file.AddOption("Access", "enableQuit", "true");
  file.AddOption("Access", "enableUI", "true");
  // A file that cannot be written is tried again at the next start.
  file.WriteFile(path, platform::FileAccess::kEveryone, ConfigFileHeader(path));
}

}  // namespace

std::string ConfigFilePath() {
  return platform::Env::Default()->JoinPath(getAppDataDirectory(), kConfigFileName);
}

void getConfigPorts() {
  std::string path = ConfigFilePath();
  Settings& record = settings();

  platform::Status exists_error;
  bool exists = PathExists(path, &exists_error);
  if (!exists && exists_error.ok()) {
    WriteDefaultFile(path);
    FillDefaults(&record);
    return;
  }

  // A file that may be there but cannot be read is the user's: it is never
  // overwritten, and this run goes on with the defaults.
  std::string reason = exists_error.message;
  std::optional<config::Config> file;
  if (exists) {
    config::Error error = config::ReadDefault(path, &file);
    if (!error.ok()) reason = error.message;
  }
  if (!file) {
    Log("配置文件 " + path + " 读取失败，使用默认配置: " + reason);
    FillDefaults(&record);
    return;
  }
  FillFrom(*file, &record);
}

}  // namespace pelquin::service
