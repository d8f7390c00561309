// A WebSocket session of the push channel on a raw socket, for attacks: it
// sends the frames it is told to and reads nothing until asked, through a
// receive buffer as small as the system allows, so that what the service
// answers piles up in the service rather than in the kernel.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pelquin::testing {

class RawPushLink {
 public:
  // Connects to 127.0.0.1:`port` and asks for a WebSocket session as a
  // page of `origin` would ("" sends no Origin).
  RawPushLink(uint16_t port, const std::string& origin);
  ~RawPushLink();
  RawPushLink(const RawPushLink&) = delete;
  RawPushLink& operator=(const RawPushLink&) = delete;

  // The handshake was answered 101.
  bool open() const { return open_; }
  const std::string& error() const { return error_; }

  enum class Sent { kSent, kStalled, kClosed };
  // Sends one text frame. kStalled when the service took no more of it
  // within `wait` (the link sends nothing after that, its frame cut);
  // kClosed when the service has closed or reset the connection.
  Sent SendText(const std::string& text, std::chrono::milliseconds wait);

  // Reads and drops what the service sends until it closes the connection
  // (true) or sends nothing for `quiet` (false).
  bool ReadUntilClosed(std::chrono::milliseconds quiet);

 private:
  int fd_ = -1;
  bool open_ = false;
  bool stalled_ = false;
  std::string error_;
};

}  // namespace pelquin::testing
