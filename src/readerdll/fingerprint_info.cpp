/*
 * Turns the raw fingerprint block into the text fields of a card record. FillFingerprintFields
 * drives the work: it stores the whole block as hexadecimal, has GetFpDescribe put it into words,
 * and fills one set of fields for each complete record. The byte count decides what may be read,
 * so no record is touched unless all its 512 bytes are there.
 */
#include "readerdll/fingerprint_info.h"

namespace pelquin::readerdll {

const std::array<std::string_view, 10> normalFpName = {
    "右手拇指", "右手食指", "右手中指", "右手环指", "右手小指",
    "左手拇指", "左手食指", "左手中指", "左手环指", "左手小指",
};

const std::array<std::string_view, 3> errorFpName = {
    "右手不正确指位",
    "左手不正确指位",
    "其他指位",
};

namespace {

// Offsets of the three bytes the service reads within a record.
constexpr size_t kRegResultOffset = 4;
// Together with the result and quality bytes this lies within the first seven bytes of a record,
// so a complete record always has it.
constexpr size_t kPositionOffset = 5;
constexpr size_t kQualityOffset = 6;

// One record in words: "右手拇指注册成功,质量80", "注册失败", "未注册" or "未知".
std::string DescribeRecord(const uint8_t* record) {
  switch (record[kRegResultOffset]) {
    case 1:
      // Finger and quality are named only for a successful enrolment; the other results give a
      // bare phrase.
      return FpFingerName(record[kPositionOffset]) + "注册成功,质量" +
             FpQualityText(record[kQualityOffset]);
    case 2: return "注册失败";
    case 3: return "未注册";
    default: return "未知";
  }
}

void FillRecord(const uint8_t* record, std::string* feature, std::string* finger,
                std::string* quality, std::string* result) {
  *feature = LowerHex(record, kFpRecordSize);
  *finger = FpFingerName(record[kPositionOffset]);
  *quality = FpQualityText(record[kQualityOffset]);
  *result = FpRegResultText(record[kRegResultOffset]);
}

}  // namespace

std::string FpFingerName(int position) {
  // Code 11 gives entry 0 and code 20 entry 9, the last one.
  if (position >= 11 && position <= 20) return std::string(normalFpName[position - 11]);
  if (position >= 97 && position <= 99) return std::string(errorFpName[position - 97]);
  return "无指纹";
}

std::string FpQualityText(uint8_t quality) {
  // The byte is widened to int here, so 255 becomes "255" and not a character.
  return quality == 0 ? "未知" : std::to_string(quality);
}

std::string FpRegResultText(uint8_t result) {
  switch (result) {
    case 1: return "注册成功";
    case 2: return "注册失败";
    case 3: return "未注册";
    default: return "未知";
  }
}

std::string GetFpDescribe(const uint8_t* bytes, size_t count) {
  if (count == 0) return "无指纹";
  // A fragment, say 300 bytes, gets no description, though its hexadecimal text is still stored.
  if (count < kFpRecordSize) return "";
  std::string text = "指纹1:" + DescribeRecord(bytes);
  // The second record is described only for a block of exactly two records.
  if (count == kFpBlockSize) text += ",指纹2:" + DescribeRecord(bytes + kFpRecordSize);
  return text;
}

void FillFingerprintFields(const uint8_t* bytes, size_t count, device::CardMsg* msg) {
  msg->FpData = LowerHex(bytes, count);
  msg->FpDescribe = GetFpDescribe(bytes, count);
  if (count >= kFpRecordSize) {
    FillRecord(bytes, &msg->FpFeature1, &msg->FpFingerName1, &msg->FpQuality1, &msg->FpRegResult1);
  }
  if (count >= 2 * kFpRecordSize) {
    FillRecord(bytes + kFpRecordSize, &msg->FpFeature2, &msg->FpFingerName2, &msg->FpQuality2,
               &msg->FpRegResult2);
  }
}

std::string LowerHex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // High half first: AB gives digits 10 and 11, "ab".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace pelquin::readerdll
