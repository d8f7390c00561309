// Identity-card fixtures: a readable JSON file turned into the blocks the
// reader returns.
//
// A fixture is one JSON object. Its card fields use the identity record's
// JSON keys, exactly as the service answers them: "CardType" ("0" resident
// card, "1" 2017 foreigner card, "2" permit for Hong Kong, Macao and Taiwan
// residents, "3" 2023 foreigner card), "name", "sex", "nation", "born",
// "address", "cardno", "userlifeb", "userlifee", "police", "Reserved",
// "EngName", "CertVol", "PassID", "IssuesTimes" (all texts; the ones a kind
// does not store are left out). Two optional keys describe the rest:
//   "portrait": {"background": "#RRGGBB", "skin", "hair", "eyes", "shirt",
//                "mouth": colours; "faceWidth", "faceHeight", "eyeGap",
//                "mouthWidth": pixels; "hairStyle": "short"|"long"|"none";
//                "glasses": true|false}; absent: the sample portrait
//   "fingerprints": up to two {"finger": 11, "quality": 80, "result": 1}
//                records (position code, quality, enrolment result), each a
//                512-byte record of the fingerprint block; absent: none
#pragma once

#include <string>

#include "platform/env.h"

namespace pelquin::sim {

struct CardBlocks {
  std::string text;         // 256 bytes
  std::string portrait;     // 1024 bytes
  std::string fingerprint;  // 0, 512 or 1024 bytes
};

// Builds the blocks from a fixture's JSON text; a one-line reason on failure.
platform::Status BlocksFromFixture(const std::string& json_text, CardBlocks* blocks);

}  // namespace pelquin::sim
