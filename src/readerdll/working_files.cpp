#include "readerdll/working_files.h"

#include "platform/env.h"
#include "service/logger.h"

namespace pelquin::readerdll {

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::string PortraitFileBase(std::string_view card_number) {
  return std::string(IsPlainFileName(card_number) ? card_number : kFallbackPortraitName);
}

void removeIfExist(const std::string& path) {
  platform::Env* env = platform::Env::Default();
  platform::Status status;
  if (!env->PathExists(path, &status)) return;
  platform::Status removed = env->RemoveFile(path);
  if (!removed.ok()) {
    service::Log("file remove Error!");
    service::Log(removed.message);
  }
}

}  // namespace pelquin::readerdll
