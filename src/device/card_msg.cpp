/*
 * One table pairs each JSON key with the record member it stands for. Listing the fields, finding
 * one by its key and finding the key of one all walk that table, so they cannot disagree, and its
 * row order is the order of the listing. The array's size must match its rows: a larger one would
 * leave entries with a null member pointer, which the listing would follow.
 */
#include "device/card_msg.h"

#include <array>

namespace pelquin::device {
namespace {

struct KeyedField {
  std::string_view key;
  std::string CardMsg::*field;
};

// The JSON keys mix cases; they are fixed by the callers' pages.
constexpr std::array<KeyedField, 33> kFields = {{
    {"code", &CardMsg::Code},
    {"retcode", &CardMsg::RetCode},
    {"retmsg", &CardMsg::RetMssage},
    {"errmsg", &CardMsg::ErrMsg},
    {"name", &CardMsg::Name},
    {"sex", &CardMsg::Sex},
    {"nation", &CardMsg::Nation},
    {"born", &CardMsg::Born},
    {"address", &CardMsg::Address},
    {"cardno", &CardMsg::CardNo},
    {"userlifeb", &CardMsg::UserLifeB},
    {"userlifee", &CardMsg::UserLifeE},
    {"police", &CardMsg::Police},
    {"CardType", &CardMsg::CardType},
    {"CardTypeName", &CardMsg::CardTypeName},
    {"Reserved", &CardMsg::Reserved},
    {"EngName", &CardMsg::EngName},
    {"CertVol", &CardMsg::CertVol},
    {"PassID", &CardMsg::PassID},
    {"IssuesTimes", &CardMsg::IssuesTimes},
    {"FpDescribe", &CardMsg::FpDescribe},
    {"FpData", &CardMsg::FpData},
    {"FpFingerName1", &CardMsg::FpFingerName1},
    {"FpQuality1", &CardMsg::FpQuality1},
    {"FpRegResult1", &CardMsg::FpRegResult1},
    {"FpFeature1", &CardMsg::FpFeature1},
    {"FpFingerName2", &CardMsg::FpFingerName2},
    {"FpQuality2", &CardMsg::FpQuality2},
    {"FpRegResult2", &CardMsg::FpRegResult2},
    {"FpFeature2", &CardMsg::FpFeature2},
    {"photobase64", &CardMsg::PhotoBase64},
    {"frontImg", &CardMsg::FrontImg},
    {"backImg", &CardMsg::BackImg},
}};

}  // namespace

std::vector<std::pair<std::string_view, std::string>> CardMsg::Fields() const {
  std::vector<std::pair<std::string_view, std::string>> fields;
  fields.reserve(kFields.size());
  // The values are copies, while the keys view string literals and stay valid after the record is
  // gone.
  for (const KeyedField& f : kFields) fields.emplace_back(f.key, this->*f.field);
  return fields;
}

std::string* CardMsg::FieldByKey(std::string_view json_key) {
  for (const KeyedField& f : kFields) {
    // Points into this record, so writing through it changes the field.
    if (f.key == json_key) return &(this->*f.field);
  }
  return nullptr;
}

const std::string* CardMsg::FieldByKey(std::string_view json_key) const {
  // The cast is harmless: the other overload only finds an address, and the result is const again.
  return const_cast<CardMsg*>(this)->FieldByKey(json_key);
}

std::string_view CardMsg::KeyOf(std::string CardMsg::*field) {
  for (const KeyedField& f : kFields) {
    if (f.field == field) return f.key;
  }
  // A pointer without a row gives an empty key.
  return {};
}

}  // namespace pelquin::device
