// One accepted WebSocket connection as the engine sees it: text frames out,
// text frames and the end of the connection in. No Beast types here.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelquin::net {

class WebSocketLink {
 public:
  using TextHandler = std::function<void(std::string text)>;
  using ClosedHandler = std::function<void()>;

  virtual ~WebSocketLink() = default;

  // Set once, before the link starts reading; called on the link's own
  // thread, one frame at a time. `closed` runs once when the connection ends.
  virtual void SetReceiver(TextHandler on_text, ClosedHandler on_closed) = 0;

  // Queues one text frame; callable from any thread. Frames go out in order.
  // A peer that stops reading while frames pile up is disconnected.
  virtual void SendText(std::shared_ptr<const std::string> text) = 0;

  // Sends the queued frames, then a normal close; callable from any thread.
  virtual void Close() = 0;

  // Drops the queued frames and closes the connection at once, without a
  // close frame: for a peer that does not read them. Callable from any thread.
  virtual void Abort() = 0;
};

}  // namespace pelquin::net
