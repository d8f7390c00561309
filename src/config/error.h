// Errors of the settings library, returned as values.
#pragma once

#include <string>

#include "platform/env.h"

namespace pelquin::config {

enum class ErrorKind {
  kNone,
  kSystem,            // opening, reading, writing or closing a file
  kLineTooLong,       // a line longer than the reader takes
  kParse,             // a line that is neither comment, section nor option
  kOptionError,       // the option asked for exists nowhere
  kVariableNotFound,  // a %(name)s or ${NAME} without a value
  kCycle,             // too many variable replacements
};

struct Error {
  ErrorKind kind = ErrorKind::kNone;
  std::string message;
  // The option (kOptionError) or variable (kVariableNotFound) concerned.
  std::string name;

  bool ok() const { return kind == ErrorKind::kNone; }
  static Error Ok() { return {}; }
  static Error System(const platform::Status& status);
  static Error LineTooLong();
  static Error Parse(const std::string& line);
  static Error VariableNotFound(const std::string& name);
  static Error Cycle(int limit);
};

// The option asked for is set neither in its section nor in "DEFAULT".
Error OptionError(const std::string& option);

}  // namespace pelquin::config
