/*
 * Decides whether an origin names one of the service's own pages. Listen addresses from the
 * settings are first reduced to port digits; the check then takes the origin's scheme, port and
 * host in turn and gives up at the first that fails. Ports and hosts are compared as text, so both
 * sides must have the same form: decimal digits, lower-case letters, IPv6 in brackets.
 */
#include "webapi/service_origins.h"

#include <algorithm>

#include "net/listen_address.h"
#include "service/settings.h"

namespace pelquin::webapi {

namespace {

// The port of a listen address, as digits; empty when it names none (the
// server then does not listen either).
std::string PortOf(const std::string& listen_address) {
  net::ListenAddress parts;
  std::string error;
  unsigned short number = 0;
  if (!net::SplitListenAddress(listen_address, &parts, &error) ||
      !net::ParsePortNumber(parts.port, &number)) {
    return "";
  }
  // Printed from the parsed number, not copied from the setting, so the digits have one spelling.
  return std::to_string(number);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Host and port of "host[:port]"; a bracketed IPv6 host keeps its brackets.
void SplitHostPort(std::string_view authority, std::string_view* host, std::string_view* port) {
  size_t host_end = 0;
  if (!authority.empty() && authority.front() == '[') {
    host_end = authority.find(']');
    host_end = host_end == std::string_view::npos ? authority.size() : host_end + 1;
  } else {
    // Without a colon find gives npos, the largest size_t, and min turns that into the full
    // length: all of it is host and the port stays empty.
    host_end = std::min(authority.find(':'), authority.size());
  }
  *host = authority.substr(0, host_end);
  *port = host_end < authority.size() && authority[host_end] == ':'
              ? authority.substr(host_end + 1)
              : std::string_view();
}

// Judges the form only: lower-case hex digits, colons and dots in brackets, or digits with exactly
// three dots. Upper-case hex fails, so the text must be lower-cased before.
bool IsIpLiteral(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
    });
  }
  return !host.empty() && std::count(host.begin(), host.end(), '.') == 3 &&
         std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool IsLoopbackName(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace

ServicePorts ServicePorts::FromSettings() {
  const service::Settings& s = service::settings();
  return {PortOf(s.serverPort), PortOf(s.httpsServerPort), PortOf(s.socketioPort)};
}

bool IsServiceOrigin(std::string_view origin, const net::HttpRequest& request,
                     const ServicePorts& ports) {
  std::string_view expected_port, default_port;
  if (origin.substr(0, 7) == "http://") {
    origin.remove_prefix(7);
    expected_port = ports.http;
    default_port = "80";
  } else if (origin.substr(0, 8) == "https://") {
    origin.remove_prefix(8);
    expected_port = ports.https;
    default_port = "443";
  } else {
    return false;
  }
  // A scheme whose setting names no port has no page of the service, whatever the origin says.
  if (expected_port.empty()) return false;
  std::string_view host, port;
  SplitHostPort(origin, &host, &port);
  // Browsers leave out the scheme's own port.
  if ((port.empty() ? default_port : port) != expected_port) return false;
  if (IsLoopbackName(host)) return true;
  // Host may arrive in any case, while the origin is already lower-case.
  const std::string sent_to = Lower(request.Header("Host"));
  std::string_view sent_host, sent_port;
  SplitHostPort(sent_to, &sent_host, &sent_port);
  return IsIpLiteral(host) && host == sent_host;
}

}  // namespace pelquin::webapi
