// PosixEnv: documents and text files opened in the desktop's programs.
#include "platform/posix/env_posix.h"

namespace pelquin::platform {

Status PosixEnv::OpenDocument(const std::string& target) {
  return StartDetached({"xdg-open", target});
}

// xdg-open picks the program the desktop has for the file's type, which
// for a text file is its text editor.
Status PosixEnv::EditTextFile(const std::string& path) {
  return StartDetached({"xdg-open", path});
}

}  // namespace pelquin::platform
