/*
 * Builds the error values of the settings library, fixing kind and message in one place; `name` is
 * filled only for a missing option or variable.
 */
#include "config/error.h"

namespace pelquin::config {

// Does not look at whether the status failed: call it only for a failure.
Error Error::System(const platform::Status& status) {
  return {ErrorKind::kSystem, status.message.empty() ? "system error" : status.message, ""};
}

Error Error::LineTooLong() { return {ErrorKind::kLineTooLong, "line too long", ""}; }

Error Error::Parse(const std::string& line) {
  return {ErrorKind::kParse, "could not parse line: " + line, ""};
}

Error Error::VariableNotFound(const std::string& name) {
  return {ErrorKind::kVariableNotFound, "Option not found: " + name, name};
}

Error Error::Cycle(int limit) {
  return {ErrorKind::kCycle,
          "Possible cycle while unfolding variables: max depth of " + std::to_string(limit) +
              " reached",
          ""};
}

// Differs from VariableNotFound in its kind and, in the message, only by the small first letter,
// so callers should go by the kind.
Error OptionError(const std::string& option) {
  return {ErrorKind::kOptionError, "option not found: " + option, option};
}

}  // namespace pelquin::config
