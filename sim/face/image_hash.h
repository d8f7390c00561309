// The stand-in face program's comparison: a difference hash of a picture's
// brightness (BMP or JPEG), and the score of two hashes.
#pragma once

#include <bitset>
#include <optional>
#include <string_view>

namespace pelquin::sim {

using ImageHash = std::bitset<256>;

// The hash of a BMP or JPEG file; nothing when it is neither.
std::optional<ImageHash> HashPicture(std::string_view file);

// 100 for the same picture, falling by 2 for every differing bit (0 at 50).
int MatchScore(const ImageHash& a, const ImageHash& b);

}  // namespace pelquin::sim
