// Builds the identity text block a card would hold from readable record
// fields: the inverse of decodeMsg, for the stand-in reader and for tests.
#pragma once

#include <string>

#include "platform/env.h"
#include "device/card_msg.h"

namespace pelquin::sim {

using device::CardMsg;

// Writes into `block` the 256-byte text block of the document described by
// the card fields of `card` (the reader's buffer is 512 bytes: pad the rest
// with zeros). Fields other than the card fields (code, retcode, retmsg,
// errmsg, the fingerprint fields, photobase64, frontImg, backImg) are ignored.
//
//  - CardType "0" (or empty) resident card, "1" 2017 foreigner card,
//    "2" permit for Hong Kong, Macao and Taiwan residents, "3" 2023
//    foreigner card. CardTypeName may be empty or must name that kind.
//  - sex: "男", "女", "错误" (stored as a blank), or a raw one-character code.
//  - nation: on a resident card a nation name ("汉"), "穿青人", "外国血统",
//    "其他:" and a code, "编码错" (stored as blanks), or a raw code ("01");
//    on a foreigner card "country/CODE" as decoded ("美国/USA", "编码错/XYZ")
//    or the raw code ("USA"); on a permit empty.
//  - every other card field as text; fields the kind does not store must be
//    empty.
//
// Fails, with a one-line reason naming the JSON key, when a field does not
// fit its width or would not read back as given (a field the kind lacks,
// white space at either end, a country name that does not match its code).
// On success decoding the block gives back exactly the fields given, with
// raw codes turned into their words and CardType/CardTypeName filled in.
platform::Status EncodeTextBlock(const CardMsg& card, std::string* block);

}  // namespace pelquin::sim
