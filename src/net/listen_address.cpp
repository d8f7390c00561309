/*
 * Splits a configured listen address into host and port text, and separately turns port text into
 * a range-checked number.
 */
#include "net/listen_address.h"

namespace pelquin::net {

bool SplitListenAddress(std::string_view address, ListenAddress* out, std::string* error) {
  *out = ListenAddress{};
  size_t colon = address.find(':');
  if (colon == std::string_view::npos) {
    if (error != nullptr) *error = "missing \":\" in listen address \"" + std::string(address) + "\"";
    return false;
  }
  // Filled in before the port check, so "localhost:" fails yet leaves the host in *out.
  out->host = std::string(address.substr(0, colon));
  out->port = std::string(address.substr(colon + 1));
  if (out->port.empty()) {
    if (error != nullptr) *error = "missing port in listen address \"" + std::string(address) + "\"";
    return false;
  }
  return true;
}

bool ParsePortNumber(std::string_view port, unsigned short* number) {
  if (port.empty()) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value peaks at 655359 (65535 * 10 + 9) and cannot overflow
    // however long the text is.
    if (value > 65535) return false;
  }
  *number = static_cast<unsigned short>(value);
  return true;
}

}  // namespace pelquin::net
