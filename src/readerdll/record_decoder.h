// Turns the card's identity text block (fixed-width UTF-16LE fields) into the
// card fields of the identity record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "device/card_msg.h"

namespace pelquin::readerdll {

// What decodeMsg reports when the UTF-16 converter cannot be set up.
inline constexpr int32_t kTranscodeInitError = 12000;

// The text block proper; the reader hands it over at the start of a 512-byte
// buffer whose rest is not read.
inline constexpr size_t kTextBlockSize = 256;
inline constexpr size_t kTextBufferSize = 512;
// The byte that tells the document kind (the low byte of the 125th unit).
inline constexpr size_t kKindOffset = 248;

// The JSON keys of the fields decodeMsg fills: what the text block stores.
inline constexpr std::string_view kCardFieldKeys[] = {
    "name",      "sex",       "nation", "born",       "address",      "cardno",
    "userlifeb", "userlifee", "police", "CardType",   "CardTypeName", "Reserved",
    "EngName",   "CertVol",   "PassID", "IssuesTimes"};

enum class DocumentKind { kResident, kForeigner2017, kPermit, kForeigner2023 };

DocumentKind KindOfByte(uint8_t kind_byte);
// The byte a block of this kind holds at kKindOffset (0 for a resident card).
uint8_t KindByteOf(DocumentKind kind);
std::string_view CardTypeOf(DocumentKind kind);      // "0" to "3"
std::string_view CardTypeNameOf(DocumentKind kind);  // e.g. "居民身份证"

// How the text of a field becomes its value in the record.
enum class FieldCoding { kPlain, kSexCode, kNationCode, kNationalityCode };

// One field of a kind's layout: bytes [offset, offset + length) of the block,
// followed by [offset2, offset2 + length2) when the field lies in two parts.
// A cut field ends before its first NUL unit; the others count at full width.
struct FieldLayout {
  size_t offset;
  size_t length;
  bool cut;
  std::string device::CardMsg::*field;
  FieldCoding coding;
  size_t offset2 = 0;
  size_t length2 = 0;
};

std::span<const FieldLayout> LayoutOf(DocumentKind kind);

// Converts UTF-16LE bytes into UTF-8 text. The default goes through the
// platform's text converter.
using Utf16Converter = std::function<std::string(std::string_view utf16le)>;
Utf16Converter PlatformUtf16Converter();

// One field's text: cut at the first NUL unit when `cut`, decoded, and
// trimmed of Unicode white space at both ends (NUL is not white space).
std::string ExtractField(std::string_view bytes, bool cut, const Utf16Converter& convert);

// "男" for code 1, "女" for any other number, "错误" for text that is no
// decimal integer.
std::string GetSex(std::string_view code);

// Fills the card fields of `msg` from the text buffer (256 bytes or more; a
// shorter buffer reads as if padded with zeros). Returns 0, or
// kTranscodeInitError (logged) when the converter does not work, leaving
// every field but CardType, EngName and CertVol untouched.
int32_t decodeMsg(std::span<const uint8_t> text, device::CardMsg* msg,
                  const Utf16Converter& convert);
int32_t decodeMsg(std::span<const uint8_t> text, device::CardMsg* msg);

}  // namespace pelquin::readerdll
