// Engine packets (one transport frame each) and the socket.io packets that
// ride inside engine "message" packets. Pure text parsing and encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelquin::webapi::push {

enum class EngineType : char {
  kOpen = '0',
  kClose = '1',
  kPing = '2',
  kPong = '3',
  kMessage = '4',
  kUpgrade = '5',
  kNoop = '6',
};

struct EnginePacket {
  EngineType type;
  std::string data;
};

// A text packet: the type digit and its data. nullopt for an empty text, an
// unknown type and base64 binary packets ("b4..."), which this server does
// not take.
std::optional<EnginePacket> ParseEnginePacket(std::string_view text);
std::string EncodeEnginePacket(EngineType type, std::string_view data = {});

enum class SocketType : int {
  kConnect = 0,
  kDisconnect = 1,
  kEvent = 2,
  kAck = 3,
  kError = 4,
  kBinaryEvent = 5,
  kBinaryAck = 6,
};

struct SocketPacket {
  SocketType type = SocketType::kEvent;
  std::string nsp = "/";
  std::optional<uint64_t> id;  // an event that asks for an ack, or the ack itself
  std::string data;            // JSON text, empty when the packet carries none
};

// The data of an engine message as a socket.io packet. Unknown types,
// binary packets, an id that overflows, data that is not JSON, event data
// that is not an array starting with the event's name and ack data that is
// not an array are refused with a reason in `error`, as is data nested
// deeper than kMaxJsonNesting.
std::optional<SocketPacket> ParseSocketPacket(std::string_view text, std::string* error);
std::string EncodeSocketPacket(const SocketPacket& packet);

// How deep a peer's JSON may nest arrays and objects. socket.io events carry
// a few levels; anything deeper is refused as malformed.
inline constexpr int kMaxJsonNesting = 64;

// Whether no array or object in `text` opens more than `max_depth` levels
// deep. Brackets inside strings do not count; the text need not be valid JSON.
bool JsonNestingWithin(std::string_view text, int max_depth);

// An event's name and its arguments, each as JSON text.
struct EventData {
  std::string name;
  std::vector<std::string> arguments;
};
// nullopt also for JSON nested deeper than kMaxJsonNesting.
std::optional<EventData> ParseEventData(std::string_view json);

// What a handler that takes text sees of a JSON argument: a string's
// content, any other value as its JSON text (text that does not parse, or
// nests too deep, as it stands).
std::string ArgumentText(std::string_view json);

// A JSON string holding `text`; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// The data of an event packet: ["name", args...], with JSON-text arguments.
std::string EventArray(std::string_view name, const std::vector<std::string>& json_arguments);

}  // namespace pelquin::webapi::push
