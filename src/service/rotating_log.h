// The log file in the data folder: appended to, and rotated so that the log
// never takes more than a known amount of disk, whatever is logged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace pelquin::service {

// How many older files (".1" the newest) are kept beside the log file.
inline constexpr int kKeptLogFiles = 3;

// Not thread-safe: the log's writer thread is its only user.
class RotatingLogFile {
 public:
  // `path`: the log file; older files are `path` + ".1" to ".kKeptLogFiles".
  // No file holds more than `max_bytes`: a line that would pass it starts
  // the next file, and a single line longer than that is cut.
  RotatingLogFile(std::string path, int64_t max_bytes);

  // Appends whole lines (each ending in a line feed). A file that cannot be
  // written loses the text; the next call tries again.
  platform::Status Append(std::string_view lines);

  const std::string& path() const { return path_; }

 private:
  // Appends to the current file; a missing folder is made again once.
  platform::Status Write(std::string_view text);
  platform::Status WriteOnce(std::string_view text);
  void Rotate();

  platform::Env* env_;
  std::string path_;
  int64_t max_bytes_;
  int64_t size_ = -1;  // of the current file; -1 until known
};

}  // namespace pelquin::service
