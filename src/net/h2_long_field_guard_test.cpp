// The guard in front of nghttp2's header decoder: a request head with a
// field too long for the decoder reaches it with a stand-in, in the same
// header table state the client has, and the stream is named for refusal.
#include "net/h2_long_field_guard.h"

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <string>
#include <utility>
#include <vector>

namespace pelquin::net {
namespace {

std::string Frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload) {
  std::string frame = {static_cast<char>(payload.size() >> 16), static_cast<char>(payload.size() >> 8),
                       static_cast<char>(payload.size()), static_cast<char>(type),
                       static_cast<char>(flags)};
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(stream >> shift));
  return frame + payload;
}

// An HPACK string without Huffman coding.
std::string Literal(const std::string& text) {
  std::string out;
  size_t n = text.size();
  if (n < 127) {
    out.push_back(static_cast<char>(n));
  } else {
    out.push_back(0x7f);
    n -= 127;
    while (n >= 128) {
      out.push_back(static_cast<char>(0x80 | (n & 0x7f)));
      n >>= 7;
    }
    out.push_back(static_cast<char>(n));
  }
  return out + text;
}

// A header block as a HEADERS frame and CONTINUATION frames of at most 16 KB.
std::string HeaderFrames(uint32_t stream, const std::string& block) {
  std::string frames;
  for (size_t at = 0; at < block.size() || at == 0; at += 16384) {
    const bool last = at + 16384 >= block.size();
    frames += Frame(at == 0 ? 0x1 : 0x9, (last ? 0x4 : 0) | (at == 0 ? 0x1 : 0), stream,
                    block.substr(at, 16384));
  }
  return frames;
}

struct Received {
  std::vector<std::pair<int32_t, std::string>> fields;  // "name: value"
};

int OnHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t name_length,
             const uint8_t* value, size_t value_length, uint8_t, void* user_data) {
  auto* received = static_cast<Received*>(user_data);
  std::string text(reinterpret_cast<const char*>(name), name_length);
  text += ": " + std::string(reinterpret_cast<const char*>(value), std::min<size_t>(value_length, 8));
  received->fields.emplace_back(frame->hd.stream_id, text);
  return 0;
}

TEST(LongFieldGuardTest, AnOverlongTargetReachesTheDecoderAsAStandInAndTheTableStaysInStep) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &OnHeader);
  nghttp2_session* session = nullptr;
  Received received;
  ASSERT_EQ(nghttp2_session_server_new(&session, callbacks, &received), 0);
  nghttp2_session_callbacks_del(callbacks);

  // GET, https, a field the table keeps, then a target of 70 000 bytes
  // that the client also meant to keep: too large for any table, it
  // empties the client's.
  const std::string first = std::string("\x82\x87", 2) + "\x41" + Literal("localhost") +
                            "\x44" + Literal("/" + std::string(69999, 'A'));
  // Then a field kept and named by its index in the table.
  const std::string second = std::string("\x82\x87\x84", 3) + "\x01" + Literal("localhost") +
                             "\x40" + Literal("x-b") + Literal("2") + "\xbe";
  const std::string bytes = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + Frame(0x4, 0, 0, "") +
                            HeaderFrames(1, first) + HeaderFrames(3, second);

  LongFieldGuard guard;
  std::vector<std::pair<int32_t, int>> refused;
  for (size_t at = 0; at < bytes.size(); at += 999) {  // as reads cut them
    std::string out;
    const std::string piece = bytes.substr(at, 999);
    guard.Filter(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), &out, &refused);
    ASSERT_GE(nghttp2_session_mem_recv(session, reinterpret_cast<const uint8_t*>(out.data()),
                                       out.size()),
              0)
        << "at " << at;
  }
  EXPECT_EQ(refused, (std::vector<std::pair<int32_t, int>>{{1, 414}}));
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {1, ":method: GET"}, {1, ":scheme: https"}, {1, ":authority: localhos"},
      {1, ":path: /xxxxxxx"}, {3, ":method: GET"}, {3, ":scheme: https"},
      {3, ":path: /"}, {3, ":authority: localhos"}, {3, "x-b: 2"}, {3, "x-b: 2"}};
  EXPECT_EQ(received.fields, expected);
  // As in the client's: x-b alone (3 + 1 + 32 bytes).
  EXPECT_EQ(nghttp2_session_get_hd_inflate_dynamic_table_size(session), 36u);
  nghttp2_session_del(session);
}

TEST(LongFieldGuardTest, HeadsOfUsualSizeAndOtherFramesPassUnchanged) {
  const std::string block = std::string("\x82\x87\x84", 3) + "\x40" + Literal("x-a") +
                            Literal(std::string(50000, 'a'));
  const std::string bytes = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + Frame(0x4, 0, 0, "") +
                            HeaderFrames(1, block) + Frame(0x0, 0x1, 1, "body") +
                            Frame(0x6, 0, 0, std::string(8, 'p'));
  LongFieldGuard guard;
  std::vector<std::pair<int32_t, int>> refused;
  std::string out;
  guard.Filter(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &out, &refused);
  EXPECT_EQ(out, bytes);
  EXPECT_TRUE(refused.empty());
}

}  // namespace
}  // namespace pelquin::net
