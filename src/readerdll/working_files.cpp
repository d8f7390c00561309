/*
 * Names, masks and removes the files a card read leaves on disk. A card number becomes a file name
 * only if it is a plain one, and is masked in the text of a failed removal. Files written beside
 * the program are listed in a record in the working folder for as long as a FilesBesideProgram
 * lives. If the process ends before that, RemoveWorkingFiles reads the record at the next start,
 * removes the files it may, then empties the working folder, record included.
 */
#include "readerdll/working_files.h"

#include "platform/env.h"
#include "service/app_paths.h"
#include "service/logger.h"

namespace pelquin::readerdll {

bool IsPlainFileName(std::string_view name) {
  // Two dots are refused anywhere in the name, so x..y fails while a.b passes.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters without this cast.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::string PortraitFileBase(std::string_view card_number) {
  return std::string(IsPlainFileName(card_number) ? card_number : kFallbackPortraitName);
}

std::string MaskCardNumber(std::string text, std::string_view card_number) {
  // An empty search text is found at every position, so the loop below would never end.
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

namespace {

constexpr const char* kRecordName = "beside-program.list";

// Whether a recorded path names one of a read's portrait files directly in
// the program's folder: the record is read back from disk, so it must not
// steer a removal anywhere else.
bool IsPortraitFileBesideProgram(const std::string& path, const std::string& program_folder) {
  platform::Env* env = platform::Env::Default();
  const std::string prefix = env->JoinPath(program_folder, "");
  if (program_folder.empty() || !path.starts_with(prefix)) return false;
  const std::string name = path.substr(prefix.size());
  // For a recorded folder/../x.wlt the rest is ../x.wlt, which fails here, as does a file in a
  // subfolder.
  if (!IsPlainFileName(name)) return false;
  return name.ends_with(".wlt") || name.ends_with(".bmp") || name.ends_with(".jpg");
}

}  // namespace

FilesBesideProgram::FilesBesideProgram(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += path + "\n";
  platform::Env::Default()->WriteFile(service::workingFile(kRecordName), text,
                                      platform::FileAccess::kOwnerOnly);
}

FilesBesideProgram::~FilesBesideProgram() {
  removeIfExist(service::workingFile(kRecordName));
}

void RemoveWorkingFiles() {
  platform::Env* env = platform::Env::Default();
  const std::string working = service::workingFolder();
  // A folder that a test or an older build made open to others.
  env->RestrictToOwner(working);
  const std::string program = service::getCurrentDirectory();

  int beside_program = 0;
  std::string record;
  // The record has to be read before the loop over the working folder, which deletes it.
  if (env->ReadFile(env->JoinPath(working, kRecordName), &record).ok()) {
    for (size_t at = 0; at < record.size();) {
      size_t end = record.find('\n', at);
      if (end == std::string::npos) end = record.size();
      const std::string path = record.substr(at, end - at);
      at = end + 1;
      if (!IsPortraitFileBesideProgram(path, program) || !env->PathExists(path, nullptr)) continue;
      if (env->IsFolder(path)) continue;
      if (env->RemoveFile(path).ok()) ++beside_program;
    }
  }
  int in_working = 0;
  for (const std::string& name : env->ListFolder(working)) {
    const std::string path = env->JoinPath(working, name);
    if (env->IsFolder(path)) continue;
    // The record is removed like the other files but left out of the count, as it is no leftover
    // of a card itself.
    if (env->RemoveFile(path).ok() && name != kRecordName) ++in_working;
  }
  if (in_working == 0 && beside_program == 0) return;
  std::string line = "启动时删除了上次运行留下的工作文件:";
  if (in_working > 0) line += " " + working + " 中" + std::to_string(in_working) + "个";
  if (beside_program > 0) line += " " + program + " 中" + std::to_string(beside_program) + "个";
  service::Log(line);
}

}  // namespace pelquin::readerdll
