// The stand-in scanner's fingers and the stand-in algorithm: a synthetic
// finger image for a person and a finger position, its quality score, a
// 512-byte feature read from the image, and the similarity of two features.
// Everything is a pure function of its inputs, so the same finger gives the
// same image, feature and score every time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelquin::sim {

inline constexpr int kFingerImageWidth = 256;
inline constexpr int kFingerImageHeight = 360;
inline constexpr size_t kFingerImageSize = kFingerImageWidth * kFingerImageHeight;
inline constexpr size_t kFeatureBytes = 512;
// Bytes 12 to 511 of a feature describe the finger; bytes 4 to 6 hold the
// enrolment result (1), the finger position and the quality.
inline constexpr size_t kDescriptorStart = 12;
inline constexpr size_t kDescriptorSize = kFeatureBytes - kDescriptorStart;
inline constexpr size_t kEnrolledByte = 4;
// The similarity of a feature that holds no enrolled finger to anything:
// below every real one, and below 0.
inline constexpr float kNoFingerSimilarity = -1.0f;

// The gray image of `person`'s finger at `position` (11 to 20 and others),
// its contrast growing with `quality` (1 to 100); quality 0 or less gives
// the empty scanner (all white).
std::vector<uint8_t> FingerImage(const std::string& person, int position, int quality);

// 0 for an empty (flat) image, else 1 to 100, close to the quality the
// image was made with.
int QualityScore(const uint8_t* image);

// The feature of an image: the descriptor of its shading, with `finger` as
// the position byte and the image's score as the quality byte.
std::vector<uint8_t> ExtractFeature(const uint8_t* image, uint8_t finger);

// The share of descriptor bytes the two features agree on, 0 to 1 in steps
// of 1/500: near 1 for the same finger, about a third for another.
// kNoFingerSimilarity when either feature's enrolment result (byte 4) is
// not 1.
float FeatureSimilarity(const uint8_t* first, const uint8_t* second);

}  // namespace pelquin::sim
