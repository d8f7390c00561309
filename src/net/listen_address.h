// Listen addresses as the settings hold them: "localhost:8989" (this machine
// only) or ":8989" (every interface).
#pragma once

#include <string>
#include <string_view>

namespace pelquin::net {

struct ListenAddress {
  std::string host;  // "localhost", or empty for every interface
  std::string port;  // the port text as configured
};

// Splits at the first ":". false, with the reason in *error, when there is
// no ":" or no port after it ("localhost:" when the file named no port).
bool SplitListenAddress(std::string_view address, ListenAddress* out, std::string* error);

// The port text as a number from 0 to 65535; false when it is anything else.
bool ParsePortNumber(std::string_view port, unsigned short* number);

}  // namespace pelquin::net
