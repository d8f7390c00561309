// The access list that FileAccess::kOwnerOnly stands for: the current user
// alone, nothing inherited from the folder. For a folder the entry is passed
// on to the files and folders made inside it.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/env.h"

namespace pelquin::platform {

class OwnerOnlyAccess {
 public:
  enum class Inherit { kNo, kToContents };
  // Reads the current user from the process's token.
  Status Init(Inherit inherit = Inherit::kNo);

  // For CreateFileW: a file made with these is the user's alone from the
  // start.
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  // Puts the list on an open file (one that already existed keeps its old
  // list otherwise). The handle needs WRITE_DAC.
  Status Apply(HANDLE file, const std::string& path);
  // Puts the list on the file or folder at `path`; a folder's contents that
  // inherit their access get it too.
  Status ApplyTo(const std::string& path);

 private:
  std::vector<unsigned char> user_;  // TOKEN_USER with the SID after it
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace pelquin::platform
