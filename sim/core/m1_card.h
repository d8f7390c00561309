// The stand-in contactless M1 card: a 1K card of 16 sectors of 4 blocks of
// 16 bytes. Block 0 holds the serial number; the last block of each sector
// (its trailer) holds key A, the access bits and key B. The access bits
// decide which key may read or write each block, as on the real cards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pelquin::sim {

inline constexpr int kM1Sectors = 16;
inline constexpr int kM1BlocksPerSector = 4;
inline constexpr int kM1Blocks = kM1Sectors * kM1BlocksPerSector;
inline constexpr size_t kM1BlockBytes = 16;
inline constexpr size_t kM1KeyBytes = 6;
// What the stand-in reader reports as the card's size: its memory in bytes.
inline constexpr uint32_t kM1SizeValue = 1024;
// The serial number of a blank card placed without one.
inline constexpr uint32_t kM1DefaultSerial = 0x1A2B3C4D;
// Access bits of a factory-fresh sector: data blocks open to key A and B,
// the trailer writable with key A ("FF 07 80"), general-purpose byte 0x69.
inline constexpr std::array<uint8_t, 4> kM1TransportAccess = {0xFF, 0x07, 0x80, 0x69};

using M1Block = std::array<uint8_t, kM1BlockBytes>;
using M1Key = std::array<uint8_t, kM1KeyBytes>;

enum class M1KeyKind { kA, kB };

// Key type as the reader functions take it: 0 or 0x60 key A, 1 or 0x61 key B.
std::optional<M1KeyKind> M1KeyKindFromCode(int32_t code);

inline int M1SectorOf(int block) { return block / kM1BlocksPerSector; }
inline int M1TrailerOf(int sector) { return sector * kM1BlocksPerSector + kM1BlocksPerSector - 1; }
inline bool M1IsTrailer(int block) { return block % kM1BlocksPerSector == kM1BlocksPerSector - 1; }

// Why a block operation was refused.
enum class M1Refusal { kNone, kAccessDenied, kBadAccessBits };

class M1Card {
 public:
  // Factory-fresh: every key FFFFFFFFFFFF, transport access bits, data zero.
  static M1Card Blank(uint32_t serial);

  // Block 0's first four bytes, the first as the most significant.
  uint32_t Serial() const;
  const M1Block& Block(int block) const { return blocks_[block]; }
  void SetBlock(int block, const M1Block& bytes) { blocks_[block] = bytes; }

  M1Key Key(int sector, M1KeyKind kind) const;
  void SetKey(int sector, M1KeyKind kind, const M1Key& key);
  // Bytes 6 to 9 of the sector's trailer: three access bytes and the
  // general-purpose byte. false when the three bytes contradict themselves.
  bool SetAccess(int sector, const std::array<uint8_t, 4>& access);

  // Reads `block` as a reader authenticated with `kind` sees it: the trailer
  // shows key A as zeros, and key B only where the access bits allow.
  M1Refusal Read(int block, M1KeyKind kind, M1Block* out) const;
  // Writes `block` as far as the access bits allow `kind`. Block 0 is never
  // written; a trailer keeps the parts the key may not change, and refuses
  // access bits that would lock its sector for good.
  M1Refusal Write(int block, M1KeyKind kind, const M1Block& bytes);

 private:
  std::array<M1Block, kM1Blocks> blocks_{};
};

// Three access bytes that agree with their inverted copies.
bool M1AccessBytesValid(const uint8_t* access);

}  // namespace pelquin::sim
