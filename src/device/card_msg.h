// The identity record: every field of a card read as text, in the order its
// JSON keys are written.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelquin::device {

struct CardMsg {
  std::string Code;          // "code": "0" after a successful read
  std::string RetCode;       // "retcode": read code and portrait code
  std::string RetMssage;     // "retmsg": read message, "||", portrait message
  std::string ErrMsg;        // "errmsg"
  std::string Name;          // "name"
  std::string Sex;           // "sex": 男, 女 or 错误
  std::string Nation;        // "nation": nation name, or country/code on foreigner cards
  std::string Born;          // "born": eight digits as the card stores them
  std::string Address;       // "address"
  std::string CardNo;        // "cardno"
  std::string UserLifeB;     // "userlifeb": first day of validity
  std::string UserLifeE;     // "userlifee": last day of validity, or the card's words
  std::string Police;        // "police": issuing authority
  std::string CardType;      // "CardType": "0" to "3"
  std::string CardTypeName;  // "CardTypeName"
  std::string Reserved;      // "Reserved": 2023 foreigner card only
  std::string EngName;       // "EngName": foreigner cards
  std::string CertVol;       // "CertVol": 2017 foreigner card
  std::string PassID;        // "PassID": permit for Hong Kong, Macao and Taiwan residents
  std::string IssuesTimes;   // "IssuesTimes": permit and 2023 foreigner card
  std::string FpDescribe;    // "FpDescribe"
  std::string FpData;        // "FpData": whole fingerprint block in hexadecimal
  std::string FpFingerName1;
  std::string FpQuality1;
  std::string FpRegResult1;
  std::string FpFeature1;
  std::string FpFingerName2;
  std::string FpQuality2;
  std::string FpRegResult2;
  std::string FpFeature2;
  std::string PhotoBase64;  // "photobase64"
  std::string FrontImg;     // "frontImg"
  std::string BackImg;      // "backImg"

  // Every field as (JSON key, value), in the order the JSON text lists them.
  std::vector<std::pair<std::string_view, std::string>> Fields() const;

  // The field written under `json_key` (exact, case included), or nullptr.
  std::string* FieldByKey(std::string_view json_key);
  const std::string* FieldByKey(std::string_view json_key) const;
  // The JSON key of a field.
  static std::string_view KeyOf(std::string CardMsg::*field);

  // Back to the empty record: every field empty text.
  void clear() { *this = CardMsg{}; }

  bool operator==(const CardMsg&) const = default;
};

}  // namespace pelquin::device
