// The stand-in fingerprint algorithm: the same finger matches itself at any
// quality, other fingers and people do not, and quality follows contrast.
#include "sim/core/finger.h"

#include <gtest/gtest.h>

namespace pelquin::sim {
namespace {

float Similarity(const std::string& a, int finger_a, int quality_a, const std::string& b,
                 int finger_b, int quality_b) {
  auto image_a = FingerImage(a, finger_a, quality_a);
  auto image_b = FingerImage(b, finger_b, quality_b);
  auto feature_a = ExtractFeature(image_a.data(), 1);
  auto feature_b = ExtractFeature(image_b.data(), 1);
  return FeatureSimilarity(feature_a.data(), feature_b.data());
}

TEST(StandInFinger, SameFingerMatchesAndOthersDoNot) {
  EXPECT_EQ(Similarity("alice", 11, 80, "alice", 11, 80), 1.0f);
  for (int quality : {30, 50, 95}) {
    EXPECT_GT(Similarity("alice", 11, 80, "alice", 11, quality), 0.85f) << quality;
  }
  for (const auto& [person, finger] : {std::pair{"alice", 12}, {"bob", 11}, {"carol", 16}}) {
    EXPECT_LT(Similarity("alice", 11, 80, person, finger, 80), 0.6f) << person << " " << finger;
  }
  // A feature without an enrolled finger matches nothing, not even itself.
  auto feature = ExtractFeature(FingerImage("alice", 11, 80).data(), 11);
  auto unenrolled = feature;
  unenrolled[kEnrolledByte] = 0;
  EXPECT_EQ(FeatureSimilarity(feature.data(), unenrolled.data()), -1.0f);
  EXPECT_EQ(FeatureSimilarity(unenrolled.data(), unenrolled.data()), -1.0f);
  // The same inputs give the same image every time.
  EXPECT_EQ(FingerImage("dave", 13, 40), FingerImage("dave", 13, 40));
}

TEST(StandInFinger, QualityFollowsContrastAndAnEmptyScannerScoresZero) {
  EXPECT_EQ(QualityScore(FingerImage("", 0, 0).data()), 0);
  int previous = 0;
  for (int quality : {5, 25, 50, 80, 100}) {
    const int score = QualityScore(FingerImage("erin", 14, quality).data());
    EXPECT_GT(score, previous) << quality;
    EXPECT_NEAR(score, quality, 15) << quality;
    previous = score;
  }
  auto feature = ExtractFeature(FingerImage("erin", 14, 60).data(), 14);
  EXPECT_EQ(feature.size(), 512u);
  EXPECT_EQ(feature[4], 1);
  EXPECT_EQ(feature[5], 14);
  EXPECT_NEAR(feature[6], 60, 15);
}

}  // namespace
}  // namespace pelquin::sim
