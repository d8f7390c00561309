/*
 * Keeps the card's 64 blocks and decides each read and write from the access bits stored in the
 * sector's own trailer. Condition turns those bits into a number from 0 to 7, which picks a row of
 * a rights table, and Allowed checks that row against the key kind. Read and Write take the key
 * kind on trust, so the caller must have compared the key first. Key, SetKey, SetAccess and Blank
 * work on the trailers without asking for rights. Block and sector numbers are not checked here
 * and must be in range.
 */
#include "sim/core/m1_card.h"

#include <algorithm>

namespace pelquin::sim {

namespace {

// Who may do something: key A, key B, both or neither.
constexpr uint8_t kNever = 0, kKeyA = 1, kKeyB = 2, kEither = 3;

// Data blocks by their condition C1C2C3 (C1 the most significant bit).
struct DataRights {
  uint8_t read, write;
};
// The row number is C1C2C3 read as binary: condition 100 is row 4, where either key reads and only
// key B writes.
constexpr DataRights kDataRights[8] = {
    {kEither, kEither}, {kEither, kNever}, {kEither, kNever}, {kKeyB, kKeyB},
    {kEither, kKeyB},   {kKeyB, kNever},   {kEither, kKeyB},  {kNever, kNever},
};

// Trailers by their condition C1C2C3.
struct TrailerRights {
  uint8_t write_key_a, read_access, write_access, read_key_b, write_key_b;
};
constexpr TrailerRights kTrailerRights[8] = {
    {kKeyA, kKeyA, kNever, kKeyA, kKeyA},     // 000
    {kKeyA, kKeyA, kKeyA, kKeyA, kKeyA},      // 001: transport
    {kNever, kKeyA, kNever, kKeyA, kNever},   // 010
    {kKeyB, kEither, kKeyB, kNever, kKeyB},   // 011
    {kKeyB, kEither, kNever, kNever, kKeyB},  // 100
    {kNever, kEither, kKeyB, kNever, kNever}, // 101
    {kNever, kEither, kNever, kNever, kNever},// 110
    {kNever, kEither, kNever, kNever, kNever},// 111
};

constexpr size_t kAccessOffset = 6;
constexpr size_t kKeyBOffset = 10;

uint8_t KindBit(M1KeyKind kind) { return kind == M1KeyKind::kA ? kKeyA : kKeyB; }

// The condition bits of block `index` (0 to 3) of a sector, from its trailer.
int Condition(const M1Block& trailer, int index) {
  // C1 sits in the high half of trailer byte 7, C2 in the low half of byte 8 and C3 in its high
  // half, one bit per block. With the transport bytes FF 07 80, index 3 gives 0, 0, 1, so row 1,
  // and index 0 gives row 0.
  int c1 = (trailer[kAccessOffset + 1] >> (4 + index)) & 1;
  int c2 = (trailer[kAccessOffset + 2] >> index) & 1;
  int c3 = (trailer[kAccessOffset + 2] >> (4 + index)) & 1;
  return c1 << 2 | c2 << 1 | c3;
}

const TrailerRights& TrailerRightsOf(const M1Block& trailer) {
  return kTrailerRights[Condition(trailer, kM1BlocksPerSector - 1)];
}

// Whether `kind` holds a right. Where key A may read key B, key B is plain
// data and opens nothing.
bool Allowed(uint8_t rights, M1KeyKind kind, const M1Block& trailer) {
  // This overrides the tables: under the transport bits key A may read key B, so key B is refused
  // even on data blocks whose row says kEither.
  if (kind == M1KeyKind::kB && TrailerRightsOf(trailer).read_key_b != kNever) return false;
  return (rights & KindBit(kind)) != 0;
}

}  // namespace

std::optional<M1KeyKind> M1KeyKindFromCode(int32_t code) {
  if (code == 0 || code == 0x60) return M1KeyKind::kA;
  if (code == 1 || code == 0x61) return M1KeyKind::kB;
  return std::nullopt;
}

bool M1AccessBytesValid(const uint8_t* access) {
  uint8_t b6 = access[0], b7 = access[1], b8 = access[2];
  // Each half byte must be the inverse of its partner. For FF 07 80: F against 0 from byte 7, F
  // against 0 from byte 8, and 7 against 8.
  return (b6 & 0x0F) == (~b7 >> 4 & 0x0F) && (b6 >> 4) == (~b8 & 0x0F) &&
         (b7 & 0x0F) == (~b8 >> 4 & 0x0F);
}

M1Card M1Card::Blank(uint32_t serial) {
  M1Card card;
  M1Block& manufacturer = card.blocks_[0];
  for (int i = 0; i < 4; ++i) manufacturer[i] = static_cast<uint8_t>(serial >> (24 - 8 * i));
  // Check byte over the serial: 1A 2B 3C 4D gives 40.
  manufacturer[4] = manufacturer[0] ^ manufacturer[1] ^ manufacturer[2] ^ manufacturer[3];
  manufacturer[5] = 0x08;  // answer to select of a 1K card
  manufacturer[6] = 0x04;  // answer to request
  manufacturer[7] = 0x00;
  M1Key factory_key;
  factory_key.fill(0xFF);
  for (int sector = 0; sector < kM1Sectors; ++sector) {
    card.SetKey(sector, M1KeyKind::kA, factory_key);
    card.SetKey(sector, M1KeyKind::kB, factory_key);
    card.SetAccess(sector, kM1TransportAccess);
  }
  return card;
}

uint32_t M1Card::Serial() const {
  const M1Block& b = blocks_[0];
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

M1Key M1Card::Key(int sector, M1KeyKind kind) const {
  const M1Block& trailer = blocks_[M1TrailerOf(sector)];
  size_t offset = kind == M1KeyKind::kA ? 0 : kKeyBOffset;
  M1Key key;
  for (size_t i = 0; i < kM1KeyBytes; ++i) key[i] = trailer[offset + i];
  return key;
}

void M1Card::SetKey(int sector, M1KeyKind kind, const M1Key& key) {
  M1Block& trailer = blocks_[M1TrailerOf(sector)];
  size_t offset = kind == M1KeyKind::kA ? 0 : kKeyBOffset;
  for (size_t i = 0; i < kM1KeyBytes; ++i) trailer[offset + i] = key[i];
}

bool M1Card::SetAccess(int sector, const std::array<uint8_t, 4>& access) {
  // Only the first three bytes are checked; the fourth is stored as it comes. On false the trailer
  // is unchanged.
  if (!M1AccessBytesValid(access.data())) return false;
  M1Block& trailer = blocks_[M1TrailerOf(sector)];
  for (size_t i = 0; i < access.size(); ++i) trailer[kAccessOffset + i] = access[i];
  return true;
}

M1Refusal M1Card::Read(int block, M1KeyKind kind, M1Block* out) const {
  const M1Block& trailer = blocks_[M1TrailerOf(M1SectorOf(block))];
  if (!M1IsTrailer(block)) {
    if (!Allowed(kDataRights[Condition(trailer, block % kM1BlocksPerSector)].read, kind, trailer)) {
      return M1Refusal::kAccessDenied;
    }
    *out = blocks_[block];
    return M1Refusal::kNone;
  }
  const TrailerRights& rights = TrailerRightsOf(trailer);
  bool access = Allowed(rights.read_access, kind, trailer);
  bool key_b = Allowed(rights.read_key_b, kind, trailer);
  // A refusal leaves `out` untouched.
  if (!access && !key_b) return M1Refusal::kAccessDenied;
  // Key A never leaves the card.
  out->fill(0);
  if (access) {
    for (size_t i = kAccessOffset; i < kKeyBOffset; ++i) (*out)[i] = trailer[i];
  }
  if (key_b) {
    for (size_t i = kKeyBOffset; i < kM1BlockBytes; ++i) (*out)[i] = trailer[i];
  }
  return M1Refusal::kNone;
}

M1Refusal M1Card::Write(int block, M1KeyKind kind, const M1Block& bytes) {
  // The manufacturer's block is read-only.
  if (block == 0) return M1Refusal::kAccessDenied;
  M1Block& trailer = blocks_[M1TrailerOf(M1SectorOf(block))];
  if (!M1IsTrailer(block)) {
    uint8_t write = kDataRights[Condition(trailer, block % kM1BlocksPerSector)].write;
    if (!Allowed(write, kind, trailer)) return M1Refusal::kAccessDenied;
    blocks_[block] = bytes;
    return M1Refusal::kNone;
  }
  // The rights come from the trailer as it stands before the write, so new access bits apply only
  // from the next operation.
  const TrailerRights& rights = TrailerRightsOf(trailer);
  bool key_a = Allowed(rights.write_key_a, kind, trailer);
  bool access = Allowed(rights.write_access, kind, trailer);
  bool key_b = Allowed(rights.write_key_b, kind, trailer);
  if (!key_a && !access && !key_b) return M1Refusal::kAccessDenied;
  // Checked only when the key may change these bytes; otherwise they are ignored and the old ones
  // stay.
  if (access && !M1AccessBytesValid(bytes.data() + kAccessOffset)) return M1Refusal::kBadAccessBits;
  M1Block updated = trailer;
  // Under condition 100, for example, key B replaces both keys while bytes 6 to 9 keep their old
  // values.
  if (key_a) std::copy(bytes.begin(), bytes.begin() + kAccessOffset, updated.begin());
  if (access) std::copy(bytes.begin() + kAccessOffset, bytes.begin() + kKeyBOffset, updated.begin() + kAccessOffset);
  if (key_b) std::copy(bytes.begin() + kKeyBOffset, bytes.end(), updated.begin() + kKeyBOffset);
  trailer = updated;
  return M1Refusal::kNone;
}

}  // namespace pelquin::sim
