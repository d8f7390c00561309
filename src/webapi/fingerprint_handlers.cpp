/*
 * Turns web calls for the fingerprint scanner into device calls and comparisons, with one
 * returnWebCall on each path. A capture goes through CaptureWithWait, whose result holds code,
 * message and quality; the image and the feature are read afterwards from the state of the
 * ReaderHold. The 1:1 call checks the stored feature, captures, then compares, while the 1:N call
 * captures nothing and compares a feature from the form with a list. Both compare through Match
 * and accept only a similarity strictly above the threshold.
 */
#include "webapi/fingerprint_handlers.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <optional>
#include <vector>

#include "binding/error_messages.h"
#include "codec/base64.h"
#include "codec/hex_text.h"
#include "device/devices.h"
#include "fingerprint/fp_device.h"
#include "fingerprint/raw_image_bmp.h"
#include "readerdll/fingerprint_info.h"
#include "service/stop_signal.h"
#include "webapi/answer_forms.h"
#include "webapi/card_reading.h"
#include "webapi/decimal_param.h"
#include "webapi/feature_list.h"
#include "webapi/integer_param.h"

namespace pelquin::webapi {

namespace {

using fingerprint::kFeatureSize;

constexpr auto waitTimeInterval = std::chrono::milliseconds(100);
constexpr float kDefaultThreshold = 0.6f;
constexpr int64_t kDefaultWaitScanScore = 10;
constexpr int64_t kMaxFpWaitSeconds = 60;
constexpr int32_t kCaptureFinger = 1;

// Also compared with FpResult::message to recognise a failed capture, so it must stay equal to the
// text the capture gives.
const char kCaptureFailed[] = "采集指纹失败";
const char kNoFeature[] = "参数错误，需要传入指纹特征值FpFeature";
const char kFeatureLength[] = "参数错误，需要传入指纹特征值FpFeature长度需为512或1024字节";
const char kEntryLength[] = "参数错误，需要传入指纹特征值FpFeature长度需为512字节";
const char kMatched[] = "核验成功";
const char kNotMatched[] = "核验失败";

// A number between `low` and `high`, else `fallback`.
int64_t IntegerInRange(const std::string& text, int64_t low, int64_t high, int64_t fallback) {
  // Out of range means the fallback, not the nearest bound: a waitTime of 61 gives 0, so a single
  // attempt, not 60 seconds.
  auto value = ParseSignedInteger(text, 10, INT64_MIN, INT64_MAX);
  return value && *value >= low && *value <= high ? *value : fallback;
}

// No range is applied, so the callers have to cope with a negative threshold.
float ThresholdParam(const std::string& text) {
  return ParseDecimalFloat(text).value_or(kDefaultThreshold);
}

std::string Fixed6(float value) {
  // The longest float in this form has a sign, 39 digits, the point and 6 decimals, 47 characters,
  // so 64 hold it.
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

// How long a capture may wait for a good finger: from the request's
// `waitTime` and `waitScanScore`, counted from `start`.
struct CaptureWait {
  int64_t start = 0;
  int64_t seconds = 0;
  int64_t score = kDefaultWaitScanScore;
};

CaptureWait CaptureWaitParams(RequestContext& c, int64_t start) {
  return {start, IntegerInRange(c.QueryParam("waitTime"), 1, kMaxFpWaitSeconds, 0),
          IntegerInRange(c.QueryParam("waitScanScore"), 1, 100, kDefaultWaitScanScore)};
}

// Captures with the wait rule: an attempt below the wait score, or one that
// saw no finger twice, is tried again every waitTimeInterval while whole
// seconds since the start stay below the wait; any other attempt is
// finished and ends the loop.
fingerprint::FpResult CaptureWithWait(device::ReaderHold& hold, const CaptureWait& wait) {
  for (;;) {
    fingerprint::FpResult result = fingerprint::GetFpData(hold, kCaptureFinger);
    // With a wait score of 10, a capture of quality 9 is tried again and one of quality 10 ends
    // the loop.
    const bool unfinished =
        (result.code == 1 && result.quality < wait.score) || result.message == kCaptureFailed;
    // Asked after the attempt, so even a wait of 0 captures once. With a wait of 5 from second
    // 100, a poor attempt ending at 104 is repeated and one ending at 105 is returned as it is,
    // still with code 1.
    if (!unfinished || WallClockSeconds() - wait.start >= wait.seconds) return result;
    if (!service::Pause(waitTimeInterval)) return result;  // stopping, or the caller hung up
  }
}

struct FeatureMatch {
  int32_t result = 0;
  float similarity = 0;
};

// No length is passed on: both pointers must have kFeatureSize readable bytes, which the callers
// check first for features sent by the client.
FeatureMatch Match(const uint8_t* first, const uint8_t* second) {
  FeatureMatch match;
  match.result = fingerprint::FpFeatureMatch(first, second, &match.similarity);
  return match;
}

}  // namespace

void InitFP(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  fingerprint::FpResult result = fingerprint::InitFp(hold);
  FpMsg answer;
  answer.RetCode = std::to_string(result.code);
  answer.RetMssage = result.message;
  returnWebCall(params, answer, c);
}

void GetFPData(RequestContext& c, device::ReaderHold& hold) {
  const CaptureWait wait = CaptureWaitParams(c, WallClockSeconds());
  CallParams params = parseParam(c);
  fingerprint::FpResult result = CaptureWithWait(hold, wait);
  FpMsg answer;
  answer.RetCode = std::to_string(result.code);
  answer.RetMssage = result.message;
  answer.Score = std::to_string(result.quality);
  if (result.code == 1) {
    // Read only after code 1, as the result itself carries neither image nor feature.
    const device::FpCapture& capture = hold.state().fpCapture();
    answer.FpBmpImg = codec::Base64Encode(fingerprint::RawImageToBmp(capture.fpDataRaw));
    answer.FpFeature = codec::ByteToHex(capture.fpFeature.data(), kFeatureSize);
  }
  returnWebCall(params, answer, c);
}

void Fp_match(RequestContext& c, device::ReaderHold& hold) {
  const CaptureWait wait = CaptureWaitParams(c, WallClockSeconds());
  CallParams params = parseParam(c);
  const std::string feature_text = c.QueryParam("FpFeature");
  const float threshold = ThresholdParam(c.QueryParam("threshold"));

  FpMatchMsg answer;
  if (feature_text.empty()) {
    answer.RetCode = "-1";
    answer.RetMssage = kNoFeature;
    returnWebCall(params, answer, c);
    return;
  }
  const std::vector<uint8_t> stored = codec::HexToBye(feature_text);
  // 1024 hexadecimal digits make one feature, 2048 a pair. Checked before the capture, so that a
  // request that cannot be compared does not wait for a finger.
  if (stored.size() != kFeatureSize && stored.size() != 2 * kFeatureSize) {
    answer.RetCode = "-1";
    answer.RetMssage = kFeatureLength;
    returnWebCall(params, answer, c);
    return;
  }

  fingerprint::FpResult capture = CaptureWithWait(hold, wait);
  // Other device errors keep their own code and leave Score empty; a failed capture goes on to the
  // answer with -1 and a Score of 0.0.
  if (capture.code != 1 && capture.message != kCaptureFailed) {
    answer.RetCode = std::to_string(capture.code);
    answer.RetMssage = capture.message;
    answer.ScanScore = "0";
    returnWebCall(params, answer, c);
    return;
  }
  answer.ScanScore = std::to_string(capture.quality);
  answer.Score = "0.0";
  if (capture.code != 1) {
    answer.RetCode = "-1";
    answer.RetMssage = kCaptureFailed;
    answer.ScanScore = "0";
    returnWebCall(params, answer, c);
    return;
  }

  const bool pair = stored.size() == 2 * kFeatureSize;
  const uint8_t* fpFeature = hold.state().fpCapture().fpFeature.data();
  const FeatureMatch first = Match(fpFeature, stored.data());
  // With one stored feature the second result repeats the first, so the test of second.result
  // below serves both cases.
  FeatureMatch second{first.result, 0};
  if (pair) second = Match(fpFeature, stored.data() + kFeatureSize);

  answer.RetMssage = kNotMatched;
  if (!pair && first.result != 1) answer.RetMssage = binding::GetErrorMag(first.result);
  if (pair && second.result != 1) answer.RetMssage = binding::GetErrorMag(second.result);
  if (second.result == 1) {
    if (!pair && first.similarity < 0) {
      // Against one stored feature a negative similarity is no match at
      // all: shown as 0, and the threshold (which may be negative) is not
      // asked.
      answer.Score = Fixed6(0);
    } else {
      // The higher similarity of a pair counts, the first on a tie: 0.71 and 0.83 give 0.830000
      // and the finger byte from the second half, at 512 + 5 = 517.
      const bool first_wins = !pair || first.similarity >= second.similarity;
      const float similarity = first_wins ? first.similarity : second.similarity;
      answer.Score = Fixed6(similarity);
      if (similarity > threshold) {
        const uint8_t position = stored[first_wins ? 5 : kFeatureSize + 5];
        answer.Finger = readerdll::FpFingerName(position);
        answer.RetMssage = kMatched;
      }
    }
  }
  // A miss has code 1 too: the caller tells a hit by RetMssage and by Finger, set only there.
  answer.RetCode = "1";
  returnWebCall(params, answer, c);
}

void Fp_matchs(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  const std::string probe_text = c.FormValue("FpFeature");
  const float threshold = ThresholdParam(c.FormValue("threshold"));
  const bool find_first = c.FormValue("findfirst") == "1";

  FpMatchMsg answer;
  std::string error;
  // Read before the probe is checked, so a faulty list is reported first when both are wrong.
  auto list = ReadFeatureList(c.EncodedFormValue("list"), kFeatureSize, &error);
  if (!list) {
    answer.RetCode = "-1";
    answer.RetMssage = "list错误" + error;
    returnWebCall(params, answer, c);
    return;
  }
  if (list->empty()) {
    answer.RetCode = "-1";
    answer.RetMssage = "list长度错误，至少1个特征";
    returnWebCall(params, answer, c);
    return;
  }
  answer.Score = "0.0";
  // The library reads 512 bytes of the probe: a shorter one never reaches it.
  const std::vector<uint8_t> probe = codec::HexToBye(probe_text);
  if (probe.size() != kFeatureSize) {
    answer.RetCode = "-1";
    answer.RetMssage = kEntryLength;
    returnWebCall(params, answer, c);
    return;
  }

  // The best entry so far: only a successful comparison with a similarity
  // above 0 becomes it, and only it can be a hit, whatever the threshold
  // (a negative one included).
  float best = 0;
  // Points into the list, which must stay unchanged until the answer is filled.
  const StoredFeature* best_entry = nullptr;
  answer.RetMssage = kNotMatched;
  for (const StoredFeature& entry : *list) {
    const std::vector<uint8_t>& feature = entry.feature;
    // Only the last entry kept can have another size. Reaching it discards a best entry found
    // before; with findfirst an earlier hit has already answered.
    if (feature.size() != kFeatureSize) {
      answer.RetCode = "-1";
      answer.RetMssage = kEntryLength;
      returnWebCall(params, answer, c);
      return;
    }
    const FeatureMatch match = Match(probe.data(), feature.data());
    if (match.result != 1) answer.RetMssage = binding::GetErrorMag(match.result);
    if (match.result == 1) {
      answer.Score = Fixed6(match.similarity);
      if (match.similarity > best) {
        best = match.similarity;
        best_entry = &entry;
        // Asking only new bests loses no hit: an earlier best above the threshold would have
        // returned already. For 0.7, 0.9 and 0.2 against 0.6, findfirst answers the first entry, a
        // full search the second.
        if (find_first && match.similarity > threshold) {
          answer.RetCode = "1";
          answer.RetMssage = kMatched;
          answer.Finger = entry.id;
          returnWebCall(params, answer, c);
          return;
        }
      }
    }
    // Without a hit, the code is that of the last entry compared, and Score that of the last
    // successful comparison.
    answer.RetCode = std::to_string(match.result);
  }
  if (best_entry != nullptr && best > threshold) {
    answer.RetCode = "1";
    answer.RetMssage = kMatched;
    // Finger carries the id of the list entry here, not a finger name as in Fp_match.
    answer.Finger = best_entry->id;
    answer.Score = Fixed6(best);
  }
  returnWebCall(params, answer, c);
}

void CloseFP(RequestContext& c, device::ReaderHold& hold) {
  CallParams params = parseParam(c);
  fingerprint::CloseFp(hold);
  FpMsg answer;
  // Success is 0 here, where a capture reports 1.
  answer.RetCode = "0";
  answer.RetMssage = "关闭指纹仪成功";
  returnWebCall(params, answer, c);
}

}  // namespace pelquin::webapi
