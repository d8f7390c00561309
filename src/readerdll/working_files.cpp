#include "readerdll/working_files.h"

#include "platform/env.h"
#include "service/app_paths.h"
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

namespace {

// An identity document's number as a file name: 15 (the foreigner's card
// of 2004) to 18 letters and digits, mostly digits.
bool LooksLikeCardNumber(std::string_view stem) {
  if (stem.size() < 15 || stem.size() > 18) return false;
  size_t digits = 0;
  for (char c : stem) {
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!digit && !letter) return false;
    digits += digit ? 1 : 0;
  }
  return digits >= 10;
}

}  // namespace

std::string MaskCardNumber(std::string text, std::string_view card_number) {
  if (card_number.empty()) return text;
  for (size_t at = text.find(card_number); at != std::string::npos;
       at = text.find(card_number, at + kCardNumberMask.size())) {
    text.replace(at, card_number.size(), kCardNumberMask);
  }
  return text;
}

void removeIfExist(const std::string& path, std::string_view card_number) {
  platform::Env* env = platform::Env::Default();
  platform::Status status;
  if (!env->PathExists(path, &status)) return;
  platform::Status removed = env->RemoveFile(path);
  if (!removed.ok()) {
    service::Log("file remove Error!");
    service::Log(MaskCardNumber(removed.message, card_number));
  }
}

bool IsPortraitLeftover(std::string_view name) {
  if (name.starts_with("tmp.")) return true;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view stem = name.substr(0, dot);
  std::string_view suffix = name.substr(dot);
  if (suffix != ".wlt" && suffix != ".bmp" && suffix != ".jpg") return false;
  return stem == kFallbackPortraitName || LooksLikeCardNumber(stem);
}

void RemovePortraitLeftovers() {
  platform::Env* env = platform::Env::Default();
  for (const std::string& folder : {service::getAppDataDirectory(), service::getCurrentDirectory()}) {
    if (folder.empty()) continue;
    for (const std::string& name : env->ListFolder(folder)) {
      if (!IsPortraitLeftover(name)) continue;
      std::string path = env->JoinPath(folder, name);
      if (env->IsFolder(path)) continue;
      // A name that is a card number is masked in the log.
      std::string stem = name.substr(0, name.find('.'));
      removeIfExist(path, LooksLikeCardNumber(stem) ? stem : std::string());
    }
  }
}

}  // namespace pelquin::readerdll
