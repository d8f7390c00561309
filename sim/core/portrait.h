// The stand-in portrait block: 1024 bytes that describe a face, from which
// the stand-in decoder draws a deterministic 102 x 126 picture. The real
// cards' compressed format is not public; this one is the stand-ins' own.
//
// Layout: "PQFC" (4 bytes), version 1 (1 byte), the description (below,
// 24 bytes), filler bytes derived from the description up to byte 1019, and
// a CRC-32 of bytes 0 to 1019, little-endian, in the last four bytes.
// Description: background, skin, hair, eyes, shirt and mouth colours (RGB,
// 3 bytes each), then face width, face height, eye gap, mouth width (pixels),
// hair style (0 short, 1 long, 2 none), glasses (0 or 1).
#pragma once

#include <optional>
#include <string>

#include "sim/core/bmp.h"

namespace pelquin::sim {

inline constexpr int kPortraitWidth = 102;
inline constexpr int kPortraitHeight = 126;

struct FaceDescription {
  Rgb background{238, 242, 248};
  Rgb skin{226, 186, 150};
  Rgb hair{46, 36, 30};
  Rgb eyes{40, 40, 48};
  Rgb shirt{52, 72, 110};
  Rgb mouth{170, 80, 80};
  int face_width = 30;   // half-width of the face, 18 to 40
  int face_height = 38;  // half-height of the face, 24 to 46
  int eye_gap = 22;      // distance between the eyes' centres, 10 to 36
  int mouth_width = 16;  // 4 to 30
  int hair_style = 0;    // 0 short, 1 long, 2 none
  bool glasses = false;

  bool operator==(const FaceDescription&) const = default;
};

// The 1024-byte block for a face.
std::string EncodePortraitBlock(const FaceDescription& face);
// The face a block describes, or nothing when the block is not one of ours
// (wrong size, magic, version or checksum). Values out of range are clamped.
std::optional<FaceDescription> DecodePortraitBlock(const std::string& block);
// The block of the stand-ins' sample portrait.
std::string SamplePortraitBlock();
// The picture of a face, 102 x 126.
Picture DrawFace(const FaceDescription& face);

}  // namespace pelquin::sim
