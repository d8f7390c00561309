// A WebSocket link over a plain or TLS stream: text frames out in order
// from any thread, text frames in one at a time, a slow reader paused and
// a peer that does not read at all disconnected.
#include "net/websocket_session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>

namespace pelquin::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// What a link keeps of its read buffer between frames.
constexpr size_t kKeptReadBuffer = 64 * 1024;

template <class Stream>
class Link : public WebSocketLink, public std::enable_shared_from_this<Link<Stream>> {
 public:
  Link(websocket::stream<Stream>&& ws, std::shared_ptr<ServerCore> core)
      : ws_(std::move(ws)), core_(std::move(core)) {}

  websocket::stream<Stream>& ws() { return ws_; }

  void SetReceiver(TextHandler on_text, ClosedHandler on_closed) override {
    on_text_ = std::move(on_text);
    on_closed_ = std::move(on_closed);
  }

  void SendText(std::shared_ptr<const std::string> text) override {
    core_->outstanding.fetch_add(1);
    asio::post(ws_.get_executor(), [self = this->shared_from_this(), text = std::move(text)]() mutable {
      if (self->ended_ || self->closing_) {
        self->core_->outstanding.fetch_sub(1);
        return;
      }
      self->queued_bytes_ += text->size();
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() > self->core_->websocket_limits.queued_frames_limit ||
          self->queued_bytes_ > self->core_->websocket_limits.queued_bytes_limit) {
        return self->ForceClose();  // a peer that does not read
      }
      if (!self->writing_) self->WriteNext();
    });
  }

  void Close() override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this()]() {
      if (self->ended_ || self->closing_) return;
      self->closing_ = true;
      if (!self->writing_) self->DoClose();
    });
  }

  void Abort() override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this()]() { self->ForceClose(); });
  }

  void StartReading() {
    asio::dispatch(ws_.get_executor(), [self = this->shared_from_this()]() { self->ReadNext(); });
  }

  // From the strand, or while no thread runs the io_context.
  void ForceClose() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    Ended();
  }

 private:
  void ReadNext() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Ended();
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      // A megabyte ping leaves no megabyte behind on every link that got one.
      if (self->buffer_.capacity() > kKeptReadBuffer) self->buffer_.shrink_to_fit();
      // Binary frames carry nothing the engines here speak; they are dropped.
      if (self->ws_.got_text() && self->on_text_ && !self->ended_) self->on_text_(std::move(text));
      if (self->ended_) return;
      // A peer that sends faster than it takes the answers waits: reading
      // resumes once the answers have gone out.
      if (self->queue_.size() >= self->ReadPauseMark() ||
          self->queued_bytes_ >= self->ReadPauseBytes()) {
        self->read_paused_ = true;
        return;
      }
      self->ReadNext();
    });
  }

  size_t ReadPauseMark() const { return core_->websocket_limits.queued_frames_limit / 4 + 1; }
  size_t ReadPauseBytes() const { return core_->websocket_limits.queued_bytes_limit / 4 + 1; }

  void WriteNext() {
    if (read_paused_ && !ended_ && queue_.size() < ReadPauseMark() / 2 + 1 &&
        queued_bytes_ < ReadPauseBytes() / 2 + 1) {
      read_paused_ = false;
      ReadNext();
    }
    if (queue_.empty()) {
      writing_ = false;
      if (closing_) DoClose();
      return;
    }
    writing_ = true;
    ws_.text(true);
    auto text = queue_.front();
    ws_.async_write(asio::buffer(*text),
                    [self = this->shared_from_this(), text](beast::error_code ec, std::size_t) {
                      self->queue_.pop_front();
                      if (!self->ended_) self->queued_bytes_ -= text->size();
                      self->core_->outstanding.fetch_sub(1);
                      if (ec) return self->Ended();
                      self->WriteNext();
                    });
  }

  void DoClose() {
    // Counted like a frame, so that a stop's grace lets the close frame out.
    core_->outstanding.fetch_add(1);
    ws_.async_close(websocket::close_code::normal,
                    [self = this->shared_from_this()](beast::error_code) {
                      // The read loop ends when the peer's close frame comes.
                      self->core_->outstanding.fetch_sub(1);
                    });
  }

  void Ended() {
    if (ended_) return;
    ended_ = true;
    core_->outstanding.fetch_sub(static_cast<int>(queue_.size()) - (writing_ ? 1 : 0));
    queue_.clear();
    queued_bytes_ = 0;
    if (writing_) queue_.push_back(nullptr);  // the write in flight pops it
    ClosedHandler closed = std::move(on_closed_);
    on_text_ = nullptr;
    on_closed_ = nullptr;
    if (closed) closed();
  }

  websocket::stream<Stream> ws_;
  std::shared_ptr<ServerCore> core_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  size_t queued_bytes_ = 0;  // the bytes of the frames in queue_
  bool writing_ = false;
  bool read_paused_ = false;
  bool closing_ = false;
  bool ended_ = false;
  TextHandler on_text_;
  ClosedHandler on_closed_;
};

template <class Stream>
void Accept(const std::shared_ptr<ServerCore>& core, Stream&& stream, RequestMessage&& message,
            std::shared_ptr<HttpRequest> request, HttpAnswer decision) {
  websocket::stream<Stream> ws(std::move(stream));
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws.set_option(websocket::stream_base::decorator(
      [headers = decision.headers](websocket::response_type& response) {
        for (const auto& [name, value] : headers) response.set(name, value);
      }));
  ws.read_message_max(core->websocket_limits.frame_limit);
  // A message goes out as one frame: one write for a card's base64 text
  // instead of one per 4 KiB piece.
  ws.auto_fragment(false);
  auto link = std::make_shared<Link<Stream>>(std::move(ws), core);
  std::weak_ptr<Link<Stream>> weak = link;
  core->Track(
      link, [weak]() {
        if (auto l = weak.lock()) l->ForceClose();
      },
      beast::get_lowest_layer(link->ws()).socket());
  auto accepted = std::make_shared<HttpAnswer>(std::move(decision));
  auto held = std::make_shared<RequestMessage>(std::move(message));
  link->ws().async_accept(*held, [link, held, request, core, accepted](beast::error_code ec) {
    if (ec) return;
    if (core->hooks.upgraded) core->hooks.upgraded(*request, *accepted, link);
    link->StartReading();
  });
}

}  // namespace

void AcceptWebSocket(const std::shared_ptr<ServerCore>& core, beast::tcp_stream&& stream,
                     RequestMessage&& message, std::shared_ptr<HttpRequest> request,
                     HttpAnswer accepted) {
  Accept(core, std::move(stream), std::move(message), std::move(request), std::move(accepted));
}

void AcceptWebSocket(const std::shared_ptr<ServerCore>& core, TlsStream&& stream,
                     RequestMessage&& message, std::shared_ptr<HttpRequest> request,
                     HttpAnswer accepted) {
  Accept(core, std::move(stream), std::move(message), std::move(request), std::move(accepted));
}

}  // namespace pelquin::net
