/*
 * Turns the JSON text of an identity-card fixture into the text, portrait and fingerprint blocks
 * of a CardBlocks. BlocksFromFixture walks the top-level keys once: text fields go into a CardMsg,
 * a portrait is read into a FaceDescription and encoded at once, and the fingerprints are set
 * aside until the card number is known. The helpers return a Status, and the first failure ends
 * the whole build with its reason. The result is put together in a local value and handed over at
 * the end, so a failed build leaves the caller's blocks as they were.
 */
#include "sim/tool/fixture.h"

#include "sim/core/finger.h"

#include <nlohmann/json.hpp>

#include "device/card_msg.h"
#include "sim/core/portrait.h"
#include "sim/core/text_codec.h"
#include "sim/tool/record_encoder.h"

namespace pelquin::sim {

namespace {

using nlohmann::json;

constexpr size_t kFingerprintRecordSize = 512;

platform::Status Fail(std::string reason) { return platform::Status::Error(1, std::move(reason)); }

// The record fields a card's text block holds, by their JSON keys.
constexpr const char* kCardKeys[] = {"name",     "sex",          "nation",   "born",    "address",
                                     "cardno",   "userlifeb",    "userlifee", "police", "CardType",
                                     "CardTypeName", "Reserved", "EngName", "CertVol", "PassID",
                                     "IssuesTimes"};

// The caller dereferences the result of FieldByKey straight after this test, so a key added to
// kCardKeys must be known to FieldByKey as well. The match is case-sensitive: "cardno" passes,
// "CardNo" does not.
bool IsCardKey(const std::string& key) {
  for (const char* k : kCardKeys) {
    if (key == k) return true;
  }
  return false;
}

// A value that is not a text becomes an empty string, fails the length test and gets the same
// message as a malformed colour. "#FF8000" gives 255, 128 and 0.
platform::Status ReadColour(const json& value, const std::string& key, Rgb* colour) {
  std::string text = value.is_string() ? value.get<std::string>() : std::string();
  auto bytes = text.size() == 7 && text[0] == '#' ? FromHex(text.substr(1)) : std::nullopt;
  if (!bytes) return Fail("portrait \"" + key + "\" must be a colour \"#RRGGBB\"");
  *colour = {static_cast<uint8_t>((*bytes)[0]), static_cast<uint8_t>((*bytes)[1]),
             static_cast<uint8_t>((*bytes)[2])};
  return platform::Status::Ok();
}

platform::Status ReadSize(const json& value, const std::string& key, int low, int high, int* size) {
  // The type test comes first because get throws on a value of the wrong type; it also refuses
  // 20.0, which is parsed as a floating-point number. Comparing in 64 bits keeps a huge number
  // from wrapping into the range when it is narrowed to int.
  if (!value.is_number_integer() || value.get<int64_t>() < low || value.get<int64_t>() > high) {
    return Fail("portrait \"" + key + "\" must be a whole number from " + std::to_string(low) +
                " to " + std::to_string(high));
  }
  *size = value.get<int>();
  return platform::Status::Ok();
}

platform::Status ReadPortrait(const json& portrait, std::string* block) {
  if (!portrait.is_object()) return Fail("\"portrait\" must be an object");
  FaceDescription face;
  for (const auto& [key, value] : portrait.items()) {
    // The "hairStyle" and "glasses" branches set s only on an error, so the check after the chain
    // relies on a default-built Status being ok.
    platform::Status s;
    if (key == "background") s = ReadColour(value, key, &face.background);
    else if (key == "skin") s = ReadColour(value, key, &face.skin);
    else if (key == "hair") s = ReadColour(value, key, &face.hair);
    else if (key == "eyes") s = ReadColour(value, key, &face.eyes);
    else if (key == "shirt") s = ReadColour(value, key, &face.shirt);
    else if (key == "mouth") s = ReadColour(value, key, &face.mouth);
    else if (key == "faceWidth") s = ReadSize(value, key, 18, 40, &face.face_width);
    else if (key == "faceHeight") s = ReadSize(value, key, 24, 46, &face.face_height);
    else if (key == "eyeGap") s = ReadSize(value, key, 10, 36, &face.eye_gap);
    else if (key == "mouthWidth") s = ReadSize(value, key, 4, 30, &face.mouth_width);
    else if (key == "hairStyle") {
      std::string style = value.is_string() ? value.get<std::string>() : std::string();
      if (style == "short") face.hair_style = 0;
      else if (style == "long") face.hair_style = 1;
      else if (style == "none") face.hair_style = 2;
      else s = Fail("portrait \"hairStyle\" must be \"short\", \"long\" or \"none\"");
    } else if (key == "glasses") {
      if (!value.is_boolean()) s = Fail("portrait \"glasses\" must be true or false");
      else face.glasses = value.get<bool>();
    } else {
      s = Fail("unknown portrait key \"" + key + "\"");
    }
    if (!s.ok()) return s;
  }
  *block = EncodePortraitBlock(face);
  return platform::Status::Ok();
}

// A missing key is an error, not a default. The index counts from zero and the message from one,
// so the record at index 0 is reported as fingerprint 1.
platform::Status ReadByte(const json& record, const char* key, size_t index, uint8_t* byte) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_number_integer() || it->get<int64_t>() < 0 ||
      it->get<int64_t>() > 255) {
    return Fail("fingerprint " + std::to_string(index + 1) + " needs \"" + key +
                "\" as a whole number from 0 to 255");
  }
  *byte = static_cast<uint8_t>(it->get<int>());
  return platform::Status::Ok();
}

// One 512-byte record: a fixed header, the enrolment result, finger
// position and quality at bytes 4 to 6, and feature bytes that depend on the
// card number and the finger, so one person's fingers stay the same.
platform::Status ReadFingerprint(const json& record, size_t index, const std::string& card_number,
                                 std::string* block) {
  if (!record.is_object()) return Fail("each fingerprint must be an object");
  // Refusing unknown keys means that a misspelt "person" is reported instead of quietly giving the
  // seeded feature bytes.
  for (const auto& [key, value] : record.items()) {
    if (key != "finger" && key != "quality" && key != "result" && key != "person") {
      return Fail("unknown fingerprint key \"" + key + "\"");
    }
  }
  uint8_t finger = 0, quality = 0, result = 0;
  for (auto [key, byte] : {std::pair{"finger", &finger}, {"quality", &quality}, {"result", &result}}) {
    platform::Status s = ReadByte(record, key, index, byte);
    if (!s.ok()) return s;
  }
  std::string bytes(kFingerprintRecordSize, '\0');
  bytes[0] = 'C';
  bytes[1] = 0x01;
  bytes[4] = static_cast<char>(result);
  bytes[5] = static_cast<char>(finger);
  bytes[6] = static_cast<char>(quality);
  auto person = record.find("person");
  if (person != record.end()) {
    // The features the stand-in algorithm reads from that person's live
    // finger, so a card verifies its holder at the scanner.
    if (!person->is_string()) return Fail("\"person\" of a fingerprint must be a text");
    std::vector<uint8_t> image = FingerImage(person->get<std::string>(), finger, quality);
    std::vector<uint8_t> feature = ExtractFeature(image.data(), finger);
    // Bytes before kDescriptorStart keep what was set above. The loop reads up to index 511, so
    // ExtractFeature has to return at least 512 bytes.
    for (size_t i = kDescriptorStart; i < kFingerprintRecordSize; ++i) {
      bytes[i] = static_cast<char>(feature[i]);
    }
    *block += bytes;
    return platform::Status::Ok();
  }
  // The finger enters the start value, then each character of the card number is mixed in modulo
  // 2^32. The odd multiplier makes every step reversible, so two finger codes on one card cannot
  // end with the same seed. Quality and result stay out of it: changing them alters bytes 6 and 4
  // and no feature byte.
  uint32_t seed = 2166136261u ^ finger;
  for (unsigned char c : card_number) seed = (seed ^ c) * 16777619u;
  for (size_t i = 7; i < kFingerprintRecordSize; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short cycles; the
    // lowest one merely alternates.
    bytes[i] = static_cast<char>(seed >> 24);
  }
  *block += bytes;
  return platform::Status::Ok();
}

}  // namespace

platform::Status BlocksFromFixture(const std::string& json_text, CardBlocks* blocks) {
  json fixture = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (fixture.is_discarded()) return Fail("the fixture is not valid JSON");
  if (!fixture.is_object()) return Fail("the fixture must be a JSON object");

  device::CardMsg card;
  CardBlocks result;
  result.portrait = SamplePortraitBlock();
  const json* fingerprints = nullptr;
  for (const auto& [key, value] : fixture.items()) {
    if (key == "portrait") {
      platform::Status s = ReadPortrait(value, &result.portrait);
      if (!s.ok()) return s;
    } else if (key == "fingerprints") {
      // Only the address is kept, because the seeded features need card.CardNo, which has to be
      // filled in whatever the key order. The pointer stays valid because fixture lives unchanged
      // until the function returns.
      fingerprints = &value;
    } else if (IsCardKey(key)) {
      if (!value.is_string()) return Fail("\"" + key + "\" must be a text");
      *card.FieldByKey(key) = value.get<std::string>();
    } else {
      return Fail("unknown fixture key \"" + key + "\"");
    }
  }
  if (fingerprints != nullptr) {
    // An empty list passes and leaves the block empty; two records append to 1024 bytes.
    if (!fingerprints->is_array() || fingerprints->size() > 2) {
      return Fail("\"fingerprints\" must be a list of at most two records");
    }
    for (size_t i = 0; i < fingerprints->size(); ++i) {
      platform::Status s = ReadFingerprint((*fingerprints)[i], i, card.CardNo, &result.fingerprint);
      if (!s.ok()) return s;
    }
  }
  platform::Status s = EncodeTextBlock(card, &result.text);
  if (!s.ok()) return s;
  *blocks = std::move(result);
  return platform::Status::Ok();
}

}  // namespace pelquin::sim
