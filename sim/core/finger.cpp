/*
 * Makes gray finger images from a hash of a person and a position, and reads scores and features
 * back from the pixels alone. FingerImage draws the pixels, ExtractFeature turns them into a
 * descriptor and stores QualityScore's result beside it, and FeatureSimilarity compares two such
 * features. No state is kept between calls. Images come in as bare pointers, so the caller must
 * supply all kFingerImageSize bytes.
 */
#include "sim/core/finger.h"

#include <algorithm>
#include <cmath>

namespace pelquin::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlockColumns = 25;
constexpr int kBlockRows = 20;
static_assert(kBlockColumns * kBlockRows == static_cast<int>(kDescriptorSize));
// Standard deviation of an image made with quality q is about q times this.
constexpr double kDeviationPerQuality = 0.52;

uint32_t Fnv(const std::string& text, uint32_t seed = 2166136261u) {
  for (unsigned char c : text) seed = (seed ^ c) * 16777619u;
  return seed;
}

// Each step can be undone, so different inputs give different outputs; 0 stays 0.
uint32_t Mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7feb352du;
  value ^= value >> 15;
  value *= 0x846ca68bu;
  value ^= value >> 16;
  return value;
}

// A number in [0, 1) drawn from `seed` and `index`.
double Draw(uint32_t seed, uint32_t index) { return Mix(seed ^ Mix(index)) / 4294967296.0; }

}  // namespace

std::vector<uint8_t> FingerImage(const std::string& person, int position, int quality) {
  std::vector<uint8_t> image(kFingerImageSize, 255);
  if (quality <= 0) return image;
  quality = std::min(quality, 100);
  // The colon keeps person "a1" at position 1 apart from person "a" at position 11.
  const uint32_t seed = Fnv(person + ":" + std::to_string(position));
  // The finger's shading: two slow waves whose directions and phases are
  // the person's and the finger's own; the ridges run across it.
  double fx[2], fy[2], phase[2];
  for (int k = 0; k < 2; ++k) {
    // One to three whole waves across the image, since the draw stays below 1.
    fx[k] = 1 + static_cast<int>(Draw(seed, 1 + k) * 3);
    fy[k] = 1 + static_cast<int>(Draw(seed, 3 + k) * 3);
    phase[k] = Draw(seed, 5 + k) * 2 * kPi;
  }
  const double ridge_angle = Draw(seed, 7) * kPi;
  // Shading and ridges together deviate by about 0.43 of the amplitude, and 0.43 x 1.2 gives
  // kDeviationPerQuality. At quality 100 the amplitude is 120, so with up to 4 levels of noise the
  // pixels stay between 4 and 252.
  const double amplitude = quality * 1.2;
  // Quality changes the noise but not the waves or ridges, which depend on `seed` alone.
  const uint32_t noise_seed = Mix(seed ^ static_cast<uint32_t>(quality));
  for (int y = 0; y < kFingerImageHeight; ++y) {
    for (int x = 0; x < kFingerImageWidth; ++x) {
      double shading = 0;
      for (int k = 0; k < 2; ++k) {
        shading += std::cos(2 * kPi * (fx[k] * x / kFingerImageWidth + fy[k] * y / kFingerImageHeight) + phase[k]);
      }
      shading /= 2;
      const double along = x * std::cos(ridge_angle) + y * std::sin(ridge_angle);
      const double ridge = std::sin(2 * kPi * along / 8 + 3 * shading);
      const double noise = (Draw(noise_seed, static_cast<uint32_t>(y * kFingerImageWidth + x)) - 0.5) * 8;
      const double value = 128 + amplitude * (0.5 * shading + 0.5 * ridge) + noise;
      image[y * kFingerImageWidth + x] = static_cast<uint8_t>(std::clamp(value, 0.0, 254.0));
    }
  }
  return image;
}

int QualityScore(const uint8_t* image) {
  double sum = 0, squares = 0;
  for (size_t i = 0; i < kFingerImageSize; ++i) {
    sum += image[i];
    squares += static_cast<double>(image[i]) * image[i];
  }
  const double mean = sum / kFingerImageSize;
  // Rounding can push the variance of a flat image just below zero, which the square root must not
  // see.
  const double deviation = std::sqrt(std::max(0.0, squares / kFingerImageSize - mean * mean));
  if (deviation < 0.5) return 0;
  return std::clamp(static_cast<int>(std::lround(deviation / kDeviationPerQuality)), 1, 100);
}

std::vector<uint8_t> ExtractFeature(const uint8_t* image, uint8_t finger) {
  // Mean brightness of 25 x 20 blocks, each told as its quartile among all
  // blocks: independent of contrast, so one finger gives one descriptor
  // whatever the quality, apart from blocks near a quartile's edge.
  std::vector<double> means;
  means.reserve(kDescriptorSize);
  for (int by = 0; by < kBlockRows; ++by) {
    for (int bx = 0; bx < kBlockColumns; ++bx) {
      // 256 does not divide by 25, so blocks are 10 or 11 pixels wide; each starts where the last
      // one ended, leaving no gap. Rows are 18 pixels high.
      const int x0 = bx * kFingerImageWidth / kBlockColumns, x1 = (bx + 1) * kFingerImageWidth / kBlockColumns;
      const int y0 = by * kFingerImageHeight / kBlockRows, y1 = (by + 1) * kFingerImageHeight / kBlockRows;
      double sum = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) sum += image[y * kFingerImageWidth + x];
      }
      means.push_back(sum / ((x1 - x0) * (y1 - y0)));
    }
  }
  std::vector<double> sorted = means;
  std::sort(sorted.begin(), sorted.end());
  const double q1 = sorted[kDescriptorSize / 4], q2 = sorted[kDescriptorSize / 2],
               q3 = sorted[3 * kDescriptorSize / 4];
  std::vector<uint8_t> feature(kFeatureBytes, 0);
  feature[0] = 'S';
  feature[1] = 'F';
  feature[kEnrolledByte] = 1;
  feature[5] = finger;
  feature[6] = static_cast<uint8_t>(QualityScore(image));
  for (size_t i = 0; i < kDescriptorSize; ++i) {
    const double m = means[i];
    // A flat image has equal means, none below a quartile, so every block gets 3.
    feature[kDescriptorStart + i] = m < q1 ? 0 : m < q2 ? 1 : m < q3 ? 2 : 3;
  }
  return feature;
}

float FeatureSimilarity(const uint8_t* first, const uint8_t* second) {
  if (first[kEnrolledByte] != 1 || second[kEnrolledByte] != 1) return kNoFingerSimilarity;
  int same = 0;
  // Starts after the header, so finger position and quality do not count; 450 equal bytes give
  // 0.9.
  for (size_t i = kDescriptorStart; i < kFeatureBytes; ++i) same += first[i] == second[i];
  return static_cast<float>(same) / static_cast<float>(kDescriptorSize);
}

}  // namespace pelquin::sim
