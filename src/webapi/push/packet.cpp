/*
 * Takes frame text apart in layers and puts it back together: the engine functions strip or add
 * one type character, the socket functions handle the text after it, and the event functions split
 * or build the JSON array inside. A packet carries its data as JSON text, not as a parsed value,
 * so later layers parse it again under the same nesting bound. The packet and event parsers answer
 * refused input with nullopt, and no state is kept between calls.
 */
#include "webapi/push/packet.h"

#include <nlohmann/json.hpp>

namespace pelquin::webapi::push {

namespace {

using nlohmann::json;

std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<SocketPacket> Refuse(std::string* error, const char* reason) {
  if (error) *error = reason;
  return std::nullopt;
}

// Parses JSON text that a peer sent. Text nested deeper than
// kMaxJsonNesting is refused before the parser sees it: turning a value
// back into text recurses once per level, and a page can send 100,000
// levels in a frame.
json ParsePeerJson(std::string_view text) {
  if (!JsonNestingWithin(text, kMaxJsonNesting)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, false);
}

}  // namespace

bool JsonNestingWithin(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        // Counted before the comparison, so a bound of 64 lets the 64th open level through and
        // stops at the 65th.
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return true;
}

std::optional<EnginePacket> ParseEnginePacket(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '6') return std::nullopt;
  return EnginePacket{static_cast<EngineType>(text[0]), std::string(text.substr(1))};
}

std::string EncodeEnginePacket(EngineType type, std::string_view data) {
  std::string out(1, static_cast<char>(type));
  out += data;
  return out;
}

std::optional<SocketPacket> ParseSocketPacket(std::string_view text, std::string* error) {
  if (text.empty() || text[0] < '0' || text[0] > '6') return Refuse(error, "unknown packet type");
  SocketPacket packet;
  packet.type = static_cast<SocketType>(text[0] - '0');
  if (packet.type == SocketType::kBinaryEvent || packet.type == SocketType::kBinaryAck) {
    return Refuse(error, "binary packets are not supported");
  }
  size_t i = 1;
  // For 2/admin,17["x",1] the namespace is /admin, the comma is dropped, 17 becomes the id and the
  // rest is data.
  if (i < text.size() && text[i] == '/') {
    size_t comma = text.find(',', i);
    if (comma == std::string_view::npos) {
      packet.nsp = std::string(text.substr(i));
      i = text.size();
    } else {
      packet.nsp = std::string(text.substr(i, comma - i));
      i = comma + 1;
    }
  }
  if (i < text.size() && IsDigit(text[i])) {
    uint64_t id = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      uint64_t digit = static_cast<uint64_t>(text[i] - '0');
      // Tested before multiplying, since unsigned overflow would wrap silently. With id at
      // 1844674407370955161, a next digit 5 gives exactly UINT64_MAX and passes; for a 6 the limit
      // drops to 1844674407370955160 and the id is refused.
      if (id > (UINT64_MAX - digit) / 10) return Refuse(error, "packet id out of range");
      id = id * 10 + digit;
    }
    packet.id = id;
  }
  packet.data = std::string(text.substr(i));
  if (packet.data.empty()) {
    if (packet.type == SocketType::kEvent) return Refuse(error, "event without data");
    return packet;
  }
  if (!JsonNestingWithin(packet.data, kMaxJsonNesting)) return Refuse(error, "nesting too deep");
  // The parsed value serves only for checking; the packet keeps the peer's own text.
  json value = json::parse(packet.data, nullptr, false);
  if (value.is_discarded()) return Refuse(error, "invalid payload");
  // is_array has to come first: indexing an object or a number throws.
  if (packet.type == SocketType::kEvent &&
      (!value.is_array() || value.empty() || !value[0].is_string())) {
    return Refuse(error, "invalid event");
  }
  if (packet.type == SocketType::kAck && !value.is_array()) return Refuse(error, "invalid ack");
  return packet;
}

std::string EncodeSocketPacket(const SocketPacket& packet) {
  std::string out(1, static_cast<char>('0' + static_cast<int>(packet.type)));
  if (!packet.nsp.empty() && packet.nsp != "/") {
    out += packet.nsp;
    out += ',';
  }
  if (packet.id) out += std::to_string(*packet.id);
  out += packet.data;
  return out;
}

std::optional<EventData> ParseEventData(std::string_view text) {
  json value = ParsePeerJson(text);
  if (value.is_discarded() || !value.is_array() || value.empty() || !value[0].is_string()) {
    return std::nullopt;
  }
  EventData event;
  event.name = value[0].get<std::string>();
  // Element 0 is the name. Arguments are written anew, so whitespace is dropped and object keys
  // come out sorted.
  for (size_t k = 1; k < value.size(); ++k) event.arguments.push_back(Dump(value[k]));
  return event;
}

std::string ArgumentText(std::string_view text) {
  json value = ParsePeerJson(text);
  if (value.is_discarded()) return std::string(text);
  if (value.is_string()) return value.get<std::string>();
  return Dump(value);
}

std::string JsonString(std::string_view text) { return Dump(json(std::string(text))); }

// Arguments are joined unchecked, so plain text has to go through JsonString first.
std::string EventArray(std::string_view name, const std::vector<std::string>& json_arguments) {
  std::string out = "[" + JsonString(name);
  for (const std::string& argument : json_arguments) {
    out += ',';
    out += argument;
  }
  out += ']';
  return out;
}

}  // namespace pelquin::webapi::push
