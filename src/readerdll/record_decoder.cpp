/*
 * Turns the fixed-size text block of an identity document into the fields of a CardMsg. decodeMsg
 * copies the input into a zeroed block, takes the document kind from one byte and walks the layout
 * table of that kind. Each row gives a byte range, whether a zero unit ends the field, the member
 * to fill and how its code is translated. ExtractField trims and converts the range to text, and
 * CodedValue then turns sex, nation and nationality codes into words. The converter is passed in
 * and is tried once before any field is decoded.
 */
#include "readerdll/record_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/env.h"
#include "readerdll/country_table.h"
#include "readerdll/nation_table.h"
#include "service/logger.h"

namespace pelquin::readerdll {
namespace {

using F = FieldCoding;

// Offsets and lengths count bytes, two for each UTF-16 unit, so the 36 bytes of CardNo hold 18
// characters. The rows follow each other without a gap from 0 to 220. The third value is the cut
// flag of ExtractField.
constexpr FieldLayout kResidentLayout[] = {
    {0, 30, true, &device::CardMsg::Name, F::kPlain},
    {30, 2, false, &device::CardMsg::Sex, F::kSexCode},
    {32, 4, false, &device::CardMsg::Nation, F::kNationCode},
    {36, 16, false, &device::CardMsg::Born, F::kPlain},
    {52, 70, true, &device::CardMsg::Address, F::kPlain},
    {122, 36, false, &device::CardMsg::CardNo, F::kPlain},
    {158, 30, true, &device::CardMsg::Police, F::kPlain},
    {188, 16, false, &device::CardMsg::UserLifeB, F::kPlain},
    {204, 16, true, &device::CardMsg::UserLifeE, F::kPlain},
};

// The permit has no nation field; in its place it carries the travel permit
// number and the issue count.
constexpr FieldLayout kPermitLayout[] = {
    {0, 30, true, &device::CardMsg::Name, F::kPlain},
    {30, 2, false, &device::CardMsg::Sex, F::kSexCode},
    {36, 16, false, &device::CardMsg::Born, F::kPlain},
    {52, 70, true, &device::CardMsg::Address, F::kPlain},
    {122, 36, false, &device::CardMsg::CardNo, F::kPlain},
    {158, 30, true, &device::CardMsg::Police, F::kPlain},
    {188, 16, false, &device::CardMsg::UserLifeB, F::kPlain},
    {204, 16, true, &device::CardMsg::UserLifeE, F::kPlain},
    {220, 18, false, &device::CardMsg::PassID, F::kPlain},
    {238, 4, false, &device::CardMsg::IssuesTimes, F::kPlain},
};

// The Latin name takes the first 120 bytes here, so the other fields lie elsewhere than in the
// resident layout; only the name and the two validity dates keep the ranges that Name and
// UserLifeB and UserLifeE, or Police in the case of 158, have there.
constexpr FieldLayout kForeigner2017Layout[] = {
    {0, 120, false, &device::CardMsg::EngName, F::kPlain},
    {120, 2, false, &device::CardMsg::Sex, F::kSexCode},
    {122, 30, false, &device::CardMsg::CardNo, F::kPlain},
    {152, 6, false, &device::CardMsg::Nation, F::kNationalityCode},
    {158, 30, true, &device::CardMsg::Name, F::kPlain},
    {188, 16, false, &device::CardMsg::UserLifeB, F::kPlain},
    {204, 16, true, &device::CardMsg::UserLifeE, F::kPlain},
    {220, 16, false, &device::CardMsg::Born, F::kPlain},
    {236, 4, false, &device::CardMsg::CertVol, F::kPlain},
    {240, 8, true, &device::CardMsg::Police, F::kPlain},
};

// The 2023 card has no issuing authority; its Latin name lies in two parts
// that are joined before decoding.
constexpr FieldLayout kForeigner2023Layout[] = {
    {0, 30, true, &device::CardMsg::Name, F::kPlain},
    {30, 2, false, &device::CardMsg::Sex, F::kSexCode},
    {32, 4, false, &device::CardMsg::IssuesTimes, F::kPlain},
    {36, 16, false, &device::CardMsg::Born, F::kPlain},
    {52, 70, false, &device::CardMsg::EngName, F::kPlain, 220, 22},
    {122, 36, false, &device::CardMsg::CardNo, F::kPlain},
    {188, 16, false, &device::CardMsg::UserLifeB, F::kPlain},
    {204, 16, true, &device::CardMsg::UserLifeE, F::kPlain},
    {242, 6, false, &device::CardMsg::Nation, F::kNationalityCode},
    {250, 6, false, &device::CardMsg::Reserved, F::kPlain},
};

// White space as Unicode defines it; every such character lies in the
// basic plane, so one UTF-16 unit tells.
bool IsUnicodeSpace(uint16_t unit) {
  return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 ||
         unit == 0x1680 || (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 ||
         unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

// Reads one unit low byte first: the bytes 31 00 give 0x0031, the digit 1. The casts to uint8_t
// keep a byte of 0x80 or more from being sign-extended into the other half. The index is not
// checked, so callers must stay below half the byte count.
uint16_t UnitAt(std::string_view bytes, size_t unit_index) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * unit_index]) |
                               static_cast<uint8_t>(bytes[2 * unit_index + 1]) << 8);
}

std::string CodedValue(FieldCoding coding, const std::string& text) {
  switch (coding) {
    case F::kPlain: return text;
    case F::kSexCode: return GetSex(text);
    case F::kNationCode: return GetNation(text);
    case F::kNationalityCode: return CountryNation(text);
  }
  return text;
}

// A converter that cannot be set up hands its input back unconverted; one
// known unit tells whether this one works.
bool ConverterWorks(const Utf16Converter& convert) {
  // The length is given explicitly because a view made from the literal alone would end before the
  // zero byte and hold only half a unit.
  return convert(std::string_view("A\0", 2)) == "A";
}

}  // namespace

// A byte that matches none of the three marks means a resident card, and so does the zero that a
// short buffer leaves in this place.
DocumentKind KindOfByte(uint8_t kind_byte) {
  switch (kind_byte) {
    case 0x59: return DocumentKind::kForeigner2023;  // 'Y'
    case 0x49: return DocumentKind::kForeigner2017;  // 'I'
    case 0x4A: return DocumentKind::kPermit;         // 'J'
    default: return DocumentKind::kResident;
  }
}

// The reverse of KindOfByte. A resident card has no mark of its own, so it gives 0, which
// KindOfByte maps back to resident.
uint8_t KindByteOf(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::kForeigner2023: return 0x59;
    case DocumentKind::kForeigner2017: return 0x49;
    case DocumentKind::kPermit: return 0x4A;
    case DocumentKind::kResident: return 0;
  }
  return 0;
}

std::string_view CardTypeOf(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::kResident: return "0";
    case DocumentKind::kForeigner2017: return "1";
    case DocumentKind::kPermit: return "2";
    case DocumentKind::kForeigner2023: return "3";
  }
  return "0";
}

std::string_view CardTypeNameOf(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::kResident: return "居民身份证";
    case DocumentKind::kForeigner2017: return "2017版外国人永久居留身份证";
    case DocumentKind::kPermit: return "港澳台居民居住证";
    case DocumentKind::kForeigner2023: return "2023版外国人永久居留身份证";
  }
  return "";
}

// The span refers to tables with static storage, so it stays valid after the call.
std::span<const FieldLayout> LayoutOf(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::kResident: return kResidentLayout;
    case DocumentKind::kForeigner2017: return kForeigner2017Layout;
    case DocumentKind::kPermit: return kPermitLayout;
    case DocumentKind::kForeigner2023: return kForeigner2023Layout;
  }
  return kResidentLayout;
}

Utf16Converter PlatformUtf16Converter() {
  return [](std::string_view utf16le) {
    return platform::Env::Default()->ConvertText(utf16le, platform::TextEncoding::kUtf16Le,
                                                 platform::TextEncoding::kUtf8);
  };
}

// An odd last byte is dropped by the division. Example with cut set: the units A, space, 0, B are
// first shortened to A and space, then trimmed to A. Without cut, all four units would be
// converted, the zero included.
std::string ExtractField(std::string_view bytes, bool cut, const Utf16Converter& convert) {
  size_t units = bytes.size() / 2;
  if (cut) {
    // Only a unit whose two bytes are both zero ends the field.
    for (size_t i = 0; i < units; ++i) {
      if (UnitAt(bytes, i) == 0) {
        units = i;
        break;
      }
    }
  }
  // Zero is not white space for IsUnicodeSpace, so zero padding is removed only by the cut above
  // and not by this trimming.
  size_t begin = 0;
  size_t end = units;
  while (begin < end && IsUnicodeSpace(UnitAt(bytes, begin))) ++begin;
  while (end > begin && IsUnicodeSpace(UnitAt(bytes, end - 1))) --end;
  if (begin == end) return "";
  // The indices count units and substr takes bytes, hence the factor 2: begin 1 and end 4 select 6
  // bytes from offset 2.
  return convert(bytes.substr(2 * begin, 2 * (end - begin)));
}

// Only the number 1 gives 男; every other number that parses gives 女, and text that does not parse
// gives 错误.
std::string GetSex(std::string_view code) {
  long long value = 0;
  if (!ParseDecimalCode(code, &value)) return "错误";
  return value == 1 ? "男" : "女";
}

int32_t decodeMsg(std::span<const uint8_t> text, device::CardMsg* msg,
                  const Utf16Converter& convert) {
  // These three are set before the converter is tried, so they hold even when kTranscodeInitError
  // is returned. Other members that the chosen layout does not name, such as PassID for a resident
  // card, keep their earlier value, so a caller that reuses a CardMsg must reset them itself.
  msg->CardType = "0";
  msg->EngName.clear();
  msg->CertVol.clear();
  if (!ConverterWorks(convert)) {
    service::Log("转码初始化错误");
    return kTranscodeInitError;
  }

  // Every field lies within the first 256 bytes; a shorter buffer reads as
  // zeros past its end rather than past the caller's memory.
  std::array<char, kTextBlockSize> block{};
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes. The smaller of the two sizes keeps a longer input from running past the block.
  if (!text.empty()) std::memcpy(block.data(), text.data(), std::min(text.size(), block.size()));
  std::string_view bytes(block.data(), block.size());

  DocumentKind kind = KindOfByte(static_cast<uint8_t>(block[kKindOffset]));
  msg->CardType = CardTypeOf(kind);
  msg->CardTypeName = CardTypeNameOf(kind);
  for (const FieldLayout& layout : LayoutOf(kind)) {
    std::string raw(bytes.substr(layout.offset, layout.length));
    // Both parts are joined before trimming, so only the outer ends lose their spaces. For the
    // 2023 Latin name this makes 70 + 22 = 92 bytes, or 46 units.
    if (layout.length2 > 0) raw += bytes.substr(layout.offset2, layout.length2);
    // The code lookup comes last because it works on the trimmed and converted text, not on the
    // raw bytes.
    msg->*layout.field = CodedValue(layout.coding, ExtractField(raw, layout.cut, convert));
  }
  // Success is 0 here, unlike the 0x90 of the reader operations. A sex code that does not parse
  // still ends here, with 错误 as the field's text.
  return 0;
}

int32_t decodeMsg(std::span<const uint8_t> text, device::CardMsg* msg) {
  return decodeMsg(text, msg, PlatformUtf16Converter());
}

}  // namespace pelquin::readerdll
