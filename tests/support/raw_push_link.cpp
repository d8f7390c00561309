// POSIX sockets: the end-to-end tests that use it run on Linux only.
#ifndef _WIN32
#include "support/raw_push_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelquin::testing {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  // A deadline already past gives 0, because poll takes a negative timeout as "wait for ever".
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A client's text frame, masked with the key 0 (which leaves the text as it is).
std::string TextFrame(const std::string& text) {
  std::string frame(1, '\x81');
  const uint64_t n = text.size();
  if (n < 126) {
    // The top bit marks a masked frame and the low seven hold the length, so 5 bytes of text give
    // 0x85.
    frame += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    // 0xfe is the mask bit with 126, which announces a two-byte length, high byte first: 300 goes
    // out as 0x01 0x2c.
    frame += '\xfe';
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xff);
  } else {
    // 0xff is the mask bit with 127, which announces an eight-byte length, high byte first.
    frame += '\xff';
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xff);
  }
  frame.append(4, '\0');
  return frame + text;
}

}  // namespace

RawPushLink::RawPushLink(uint16_t port, const std::string& origin) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  // Before connecting, so that the window offered stays small.
  int smallest = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  const std::string request =
      "GET /socket.io/?EIO=3&transport=websocket HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
      (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n";
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
  // could end the whole test program.
  if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    error_ = "the request did not go out";
    return;
  }
  // The answer's head, byte by byte: the frames after it stay unread.
  std::string head;
  // One deadline covers the whole head, however many reads it takes.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
    char c;
    if (::recv(fd_, &c, 1, 0) != 1) break;
    head += c;
  }
  // Only the start of the status line decides. After a timeout the error shows whatever part of
  // that line had come.
  open_ = head.rfind("HTTP/1.1 101", 0) == 0;
  if (!open_) error_ = "handshake answered: " + head.substr(0, head.find('\r'));
}

RawPushLink::~RawPushLink() {
  if (fd_ >= 0) ::close(fd_);
}

RawPushLink::Sent RawPushLink::SendText(const std::string& text, std::chrono::milliseconds wait) {
  if (!open_) return Sent::kClosed;
  // A stall may leave part of a frame on the connection, and a new frame would land in the middle
  // of it. Once stalled, the link therefore sends nothing more.
  if (stalled_) return Sent::kStalled;
  const std::string frame = TextFrame(text);
  // The wait is for the whole frame and does not start again after a partial send.
  const auto deadline = Clock::now() + wait;
  size_t sent = 0;
  while (sent < frame.size()) {
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (ready == 0) {
      stalled_ = true;
      return Sent::kStalled;
    }
    if (ready < 0 || (p.revents & (POLLERR | POLLHUP))) return Sent::kClosed;
    // Being writable promises room for some bytes only. MSG_DONTWAIT makes send take what fits,
    // where a blocking send could run past the deadline.
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Sent::kClosed;
    if (n > 0) sent += static_cast<size_t>(n);
  }
  return Sent::kSent;
}

bool RawPushLink::ReadUntilClosed(std::chrono::milliseconds quiet) {
  if (!open_) return true;
  char buffer[65536];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    // The quiet time starts again with each piece received, so false means that a full pause went
    // by with the connection still open, or that poll failed.
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return false;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Zero is an orderly close and a negative value an error such as a reset; both count as
    // closed. What was read before is thrown away.
    if (n <= 0) return true;
  }
}

}  // namespace pelquin::testing
#endif  // _WIN32
