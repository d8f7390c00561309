/*
 * Builds an M1 card from fixture JSON by starting with a blank card and laying the given values
 * over it. M1CardFromFixture reads the serial number first, since the blank card is made from it,
 * then checks the top-level keys, and then applies "sectors" and "blocks". ReadHex and ReadIndex
 * check each value before it reaches the card. The card is changed step by step, so after a
 * failure it may be partly filled and the caller should use it only when the status is ok.
 */
#include "sim/tool/m1_fixture.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "sim/core/text_codec.h"

namespace pelquin::sim {

namespace {

using json = nlohmann::json;

platform::Status Fail(std::string reason) { return platform::Status::Error(1, std::move(reason)); }

// A hexadecimal text member of `object` holding exactly `size` bytes.
platform::Status ReadHex(const json& object, const std::string& key, size_t size, std::string* bytes) {
  // at throws when the key is missing, so callers pass only keys they have already found in the
  // object.
  const json& value = object.at(key);
  auto parsed = value.is_string() ? FromHex(value.get<std::string>()) : std::nullopt;
  if (!parsed || parsed->size() != size) {
    return Fail("\"" + key + "\" must be " + std::to_string(size * 2) + " hexadecimal digits");
  }
  *bytes = *parsed;
  return platform::Status::Ok();
}

// A number written as text, such as "4", within [low, high].
bool ReadIndex(const std::string& text, int low, int high, int* index) {
  auto value = ParseInt32(text);
  // Hexadecimal spelling is refused, so block 16 has to be written "16" and not "0x10". On failure
  // *index keeps its old value.
  if (!value || text.starts_with("0x") || *value < low || *value > high) return false;
  *index = *value;
  return true;
}

platform::Status ReadSector(const json& fields, int sector, M1Card* card) {
  if (!fields.is_object()) return Fail("sector " + std::to_string(sector) + " must be an object");
  std::array<uint8_t, 4> access = kM1TransportAccess;
  const M1Block& trailer = card->Block(M1TrailerOf(sector));
  // Bytes 6 to 9 of a trailer lie between its two keys: three access bytes and the general-purpose
  // byte. Starting from the present ones lets a fixture give only "access" or only "gpb" and keep
  // the other.
  std::copy(trailer.begin() + 6, trailer.begin() + 10, access.begin());
  for (const auto& [key, value] : fields.items()) {
    std::string bytes;
    platform::Status s;
    if (key == "keyA" || key == "keyB") {
      s = ReadHex(fields, key, kM1KeyBytes, &bytes);
      if (!s.ok()) return s;
      M1Key k;
      std::memcpy(k.data(), bytes.data(), kM1KeyBytes);
      card->SetKey(sector, key == "keyA" ? M1KeyKind::kA : M1KeyKind::kB, k);
    } else if (key == "access" || key == "gpb") {
      size_t size = key == "access" ? 3 : 1;
      s = ReadHex(fields, key, size, &bytes);
      if (!s.ok()) return s;
      // "access" fills bytes 0 to 2 and "gpb" byte 3, so "7F0788" with "69" gives 7F 07 88 69, in
      // whichever order the keys come.
      std::memcpy(access.data() + (key == "access" ? 0 : 3), bytes.data(), size);
    } else {
      return Fail("sector " + std::to_string(sector) + ": unknown key \"" + key + "\"");
    }
  }
  // Set once after the loop, because the two keys share one four-byte value. Keys A and B have
  // already been stored by the time this check can fail.
  if (!card->SetAccess(sector, access)) {
    return Fail("sector " + std::to_string(sector) +
                ": the access bytes do not match their inverted copies");
  }
  return platform::Status::Ok();
}

}  // namespace

platform::Status M1CardFromFixture(const std::string& json_text, M1Card* card) {
  json root = json::parse(json_text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return Fail("not a JSON object");
  uint32_t serial = kM1DefaultSerial;
  if (root.contains("serial")) {
    std::string bytes;
    platform::Status s = ReadHex(root, "serial", 4, &bytes);
    if (!s.ok()) return s;
    serial = 0;
    for (unsigned char b : bytes) serial = serial << 8 | b;
  }
  *card = M1Card::Blank(serial);
  // This pass makes sure that "sectors" and "blocks" are objects before their members are read
  // below, and it reports an unknown key before any sector or block is applied.
  for (const auto& [key, value] : root.items()) {
    if (key == "serial") continue;
    if (key != "sectors" && key != "blocks") return Fail("unknown key \"" + key + "\"");
    if (!value.is_object()) return Fail("\"" + key + "\" must be an object");
  }
  if (root.contains("sectors")) {
    for (const auto& [name, fields] : root["sectors"].items()) {
      int sector = 0;
      if (!ReadIndex(name, 0, kM1Sectors - 1, &sector)) {
        return Fail("sector \"" + name + "\" is not a number from 0 to 15");
      }
      platform::Status s = ReadSector(fields, sector, card);
      if (!s.ok()) return s;
    }
  }
  if (root.contains("blocks")) {
    const json& blocks = root["blocks"];
    for (const auto& [name, value] : blocks.items()) {
      int block = 0;
      // Block 0 is left out because it begins with the serial number, and trailers because
      // ReadSector sets them with its access check: "4" is accepted, "7", the trailer of sector 1,
      // is not.
      if (!ReadIndex(name, 1, kM1Blocks - 1, &block) || M1IsTrailer(block)) {
        return Fail("block \"" + name +
                    "\" is not a data block (1 to 63, no trailer; keys go in \"sectors\")");
      }
      std::string bytes;
      platform::Status s = ReadHex(blocks, name, kM1BlockBytes, &bytes);
      if (!s.ok()) return s;
      M1Block data;
      std::memcpy(data.data(), bytes.data(), kM1BlockBytes);
      card->SetBlock(block, data);
    }
  }
  return platform::Status::Ok();
}

}  // namespace pelquin::sim
