/*
 * Keeps a log on disk within a byte bound. Append gathers whole lines into runs that fit the
 * current file, Write and WriteOnce put a run on disk, and Rotate moves the files on when the next
 * line does not fit. They share size_, the current file's length, which is read from disk once and
 * then follows each write.
 */
#include "service/rotating_log.h"

#include <algorithm>

namespace pelquin::service {

// At least 1, or max_bytes_ - 1 in Append could go negative.
RotatingLogFile::RotatingLogFile(std::string path, int64_t max_bytes)
    : env_(platform::Env::Default()), path_(std::move(path)), max_bytes_(std::max<int64_t>(max_bytes, 1)) {}

platform::Status RotatingLogFile::Append(std::string_view lines) {
  platform::Status result;
  // The text goes out in runs of whole lines that fit the current file.
  std::string run;
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end == std::string_view::npos ? lines.size() : end + 1);
    lines.remove_prefix(line.size());
    // Declared out here because line may view it until it is appended to the run.
    std::string cut;
    if (static_cast<int64_t>(line.size()) > max_bytes_) {
      cut = std::string(line.substr(0, static_cast<size_t>(max_bytes_ - 1))) + "\n";
      line = cut;
    }
    if (size_ < 0) {
      // Known once: from then on counted here, the only writer.
      int64_t size = 0;
      // Appending nothing yields the length of a file left by an earlier run.
      bool known = env_->PathExists(path_, nullptr) && env_->AppendToFile(path_, "", &size).ok();
      size_ = known ? size : 0;
    }
    if (size_ + static_cast<int64_t>(run.size() + line.size()) > max_bytes_) {
      if (!run.empty()) {
        platform::Status s = Write(run);
        // A failed run does not stop the later ones; the last failure is returned.
        if (!s.ok()) result = s;
        run.clear();
      }
      // size_ counts the run just written by now.
      if (size_ + static_cast<int64_t>(line.size()) > max_bytes_) Rotate();
    }
    run.append(line);
  }
  if (!run.empty()) {
    platform::Status s = Write(run);
    if (!s.ok()) result = s;
  }
  return result;
}

platform::Status RotatingLogFile::Write(std::string_view text) {
  platform::Status s = WriteOnce(text);
  if (s.ok()) return s;
  // The folder may have been removed while the service ran.
  size_t slash = path_.find_last_of("/\\");
  if (slash == std::string::npos || !env_->CreatePrivateFolder(path_.substr(0, slash)).ok()) return s;
  return WriteOnce(text);
}

platform::Status RotatingLogFile::WriteOnce(std::string_view text) {
  if (!env_->PathExists(path_, nullptr)) {
    // A new file is its owner's alone from the start.
    platform::Status made = env_->WriteFile(path_, "", platform::FileAccess::kOwnerOnly);
    if (!made.ok()) return made;
    size_ = 0;
  }
  int64_t size_after = 0;
  platform::Status s = env_->AppendToFile(path_, text, &size_after);
  if (s.ok()) size_ = size_after;
  return s;
}

void RotatingLogFile::Rotate() {
  auto numbered = [this](int n) { return path_ + "." + std::to_string(n); };
  // From the oldest down, so each rename finds its target name free: .3 goes, .2 becomes .3, .1
  // becomes .2.
  env_->RemoveFile(numbered(kKeptLogFiles));
  for (int n = kKeptLogFiles - 1; n >= 1; --n) {
    if (env_->PathExists(numbered(n), nullptr)) env_->RenameFile(numbered(n), numbered(n + 1));
  }
  env_->RenameFile(path_, numbered(1));
  size_ = 0;
}

}  // namespace pelquin::service
