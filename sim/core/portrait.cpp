/*
 * Turns a face description into a fixed-size block, reads such a block back, and draws the face as
 * a picture. Encoding and decoding walk the same two field lists, so the order of those lists is
 * the byte layout. The stages of encoding build on each other: magic, version and description come
 * first, then filler seeded from those bytes, then a checksum over all that precedes it. Sizes go
 * through the same clamping before encoding, after decoding and before drawing.
 */
#include "sim/core/portrait.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "sim/core/sim_state.h"

namespace pelquin::sim {

namespace {

constexpr char kMagic[4] = {'P', 'Q', 'F', 'C'};
constexpr uint8_t kVersion = 1;
constexpr size_t kDescriptionOffset = 5;
constexpr size_t kDescriptionSize = 24;
constexpr size_t kChecksumOffset = kPortraitSize - 4;

// Bitwise CRC-32 in its reflected form, over the first `length` bytes only, so it can run while
// the end of the block is still unwritten.
uint32_t Crc32(const std::string& bytes, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint8_t>(bytes[i]);
    // The subtraction gives all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The order here is the stored order: six colours of three bytes fill offsets 5 to 22. Reordering
// them would swap colours in existing blocks without failing the checksum.
std::array<Rgb FaceDescription::*, 6> Colours() {
  return {&FaceDescription::background, &FaceDescription::skin, &FaceDescription::hair,
          &FaceDescription::eyes,       &FaceDescription::shirt, &FaceDescription::mouth};
}

// One byte each, at offsets 23 to 27; the glasses flag follows at 28 and completes the 24 bytes.
std::array<int FaceDescription::*, 5> Sizes() {
  return {&FaceDescription::face_width, &FaceDescription::face_height, &FaceDescription::eye_gap,
          &FaceDescription::mouth_width, &FaceDescription::hair_style};
}

// The upper limits also keep each size within the single byte it is stored in. A face width of 50
// becomes 40, so both values encode to the same block.
FaceDescription Clamped(FaceDescription face) {
  face.face_width = std::clamp(face.face_width, 18, 40);
  face.face_height = std::clamp(face.face_height, 24, 46);
  face.eye_gap = std::clamp(face.eye_gap, 10, 36);
  face.mouth_width = std::clamp(face.mouth_width, 4, 30);
  face.hair_style = std::clamp(face.hair_style, 0, 2);
  return face;
}

Rgb Darker(Rgb c) {
  return {static_cast<uint8_t>(c.r * 3 / 4), static_cast<uint8_t>(c.g * 3 / 4),
          static_cast<uint8_t>(c.b * 3 / 4)};
}

}  // namespace

std::string EncodePortraitBlock(const FaceDescription& input) {
  FaceDescription face = Clamped(input);
  std::string block(kPortraitSize, '\0');
  std::copy(std::begin(kMagic), std::end(kMagic), block.begin());
  block[4] = static_cast<char>(kVersion);
  size_t at = kDescriptionOffset;
  for (auto colour : Colours()) {
    const Rgb& c = face.*colour;
    block[at++] = static_cast<char>(c.r);
    block[at++] = static_cast<char>(c.g);
    block[at++] = static_cast<char>(c.b);
  }
  for (auto size : Sizes()) block[at++] = static_cast<char>(face.*size);
  block[at++] = static_cast<char>(face.glasses ? 1 : 0);
  // Filler that looks like compressed data and depends only on the face, so
  // that equal faces give equal blocks.
  uint32_t seed = Crc32(block, at);
  for (size_t i = kDescriptionOffset + kDescriptionSize; i < kChecksumOffset; ++i) {
    seed = seed * 1664525u + 1013904223u;
    block[i] = static_cast<char>(seed >> 24);
  }
  uint32_t crc = Crc32(block, kChecksumOffset);
  // Least significant byte first; the decoder reassembles it with the same shifts.
  for (int i = 0; i < 4; ++i) block[kChecksumOffset + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  return block;
}

std::optional<FaceDescription> DecodePortraitBlock(const std::string& block) {
  // This must precede the other checks, which index fixed offsets up to the last byte.
  if (block.size() != kPortraitSize) return std::nullopt;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), block.begin())) return std::nullopt;
  if (static_cast<uint8_t>(block[4]) != kVersion) return std::nullopt;
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) {
    stored |= static_cast<uint32_t>(static_cast<uint8_t>(block[kChecksumOffset + i])) << (8 * i);
  }
  if (stored != Crc32(block, kChecksumOffset)) return std::nullopt;
  FaceDescription face;
  size_t at = kDescriptionOffset;
  auto byte = [&]() { return static_cast<uint8_t>(block[at++]); };
  for (auto colour : Colours()) {
    Rgb& c = face.*colour;
    c.r = byte();
    c.g = byte();
    c.b = byte();
  }
  for (auto size : Sizes()) face.*size = byte();
  face.glasses = byte() != 0;
  return Clamped(face);
}

std::string SamplePortraitBlock() { return EncodePortraitBlock(FaceDescription{}); }

// Paints back to front, so later shapes cover earlier ones. With the default face the centre is
// (51, 56) and the chin is at 56 + 38 = 94.
Picture DrawFace(const FaceDescription& input) {
  const FaceDescription face = Clamped(input);
  Picture picture(kPortraitWidth, kPortraitHeight, face.background);
  const int cx = kPortraitWidth / 2;
  const int cy = 56;
  const int chin = cy + face.face_height;

  // Shoulders and neck below the face.
  picture.FillEllipse(cx, kPortraitHeight + 12, 50, 38, face.shirt);
  // The chin cancels out of top plus height, so the neck ends at row 106 for any face height,
  // overlapping the shirt, whose top is at 138 - 38 = 100.
  picture.FillRect(cx - face.face_width / 3, chin - 6, 2 * (face.face_width / 3) + 1,
                   kPortraitHeight - chin + 6 - 20, Darker(face.skin));
  // Long hair falls behind the face down to the shoulders.
  if (face.hair_style == 1) {
    picture.FillEllipse(cx, cy + 10, face.face_width + 8, face.face_height + 16, face.hair);
  }
  // Ears, then the face over them.
  picture.FillEllipse(cx - face.face_width, cy + 2, 5, 9, Darker(face.skin));
  picture.FillEllipse(cx + face.face_width, cy + 2, 5, 9, Darker(face.skin));
  picture.FillEllipse(cx, cy, face.face_width, face.face_height, face.skin);
  // Hair on top of the head.
  if (face.hair_style != 2) {
    const int top = cy - face.face_height;
    picture.FillEllipse(cx, top + face.face_height / 3, face.face_width + 3, face.face_height / 2,
                        face.hair);
    // The forehead shows below the hair line.
    picture.FillEllipse(cx, cy + 4, face.face_width - 3, face.face_height - 10, face.skin);
  }
  // Eyes with their whites and brows.
  const int eye_y = cy - 4;
  for (int side : {-1, 1}) {
    // Division truncates towards zero, so an odd gap stays symmetric: 23 puts the eyes 11 to
    // either side.
    const int ex = cx + side * face.eye_gap / 2;
    picture.FillEllipse(ex, eye_y, 5, 3, Rgb{250, 250, 250});
    picture.FillEllipse(ex, eye_y, 2, 2, face.eyes);
    picture.FillRect(ex - 5, eye_y - 7, 11, 2, face.hair_style == 2 ? Darker(face.skin) : face.hair);
    if (face.glasses) picture.StrokeEllipse(ex, eye_y, 8, 7, 1, Rgb{30, 30, 30});
  }
  if (face.glasses) picture.FillRect(cx - face.eye_gap / 2 + 8, eye_y, face.eye_gap - 16, 1,
                                     Rgb{30, 30, 30});
  // Nose and mouth.
  picture.FillRect(cx, eye_y + 4, 1, 12, Darker(face.skin));
  picture.FillRect(cx - 3, eye_y + 15, 7, 1, Darker(face.skin));
  picture.FillEllipse(cx, cy + face.face_height / 2 + 2, face.mouth_width / 2, 2, face.mouth);
  return picture;
}

}  // namespace pelquin::sim
