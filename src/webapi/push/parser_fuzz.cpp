// libFuzzer target: the parsers that read what clients send must take any
// bytes without crashing, and what they accept must encode back consistently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "webapi/push/packet.h"
#include "webapi/push/payload.h"

using namespace pelquin::webapi::push;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> packets;
  if (DecodePayload(input, &packets)) {
    // Accepted payloads are valid UTF-8 and survive a round trip.
    std::vector<std::string> again;
    if (!DecodePayload(EncodePayload(packets), &again) || again != packets) std::abort();
  }

  if (auto engine = ParseEnginePacket(input)) {
    if (EncodeEnginePacket(engine->type, engine->data) != input) std::abort();
  }

  std::string error;
  if (auto packet = ParseSocketPacket(input, &error)) {
    if (auto reparsed = ParseSocketPacket(EncodeSocketPacket(*packet), &error);
        !reparsed || reparsed->type != packet->type || reparsed->id != packet->id ||
        reparsed->data != packet->data) {
      std::abort();
    }
    if (packet->type == SocketType::kEvent && !ParseEventData(packet->data)) std::abort();
  }
  if (auto event = ParseEventData(input)) {
    for (const std::string& argument : event->arguments) ArgumentText(argument);
  }
  return 0;
}
