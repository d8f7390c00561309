/*
 * Turns readable record fields into a fixed-size text block and proves the result by decoding it.
 * EncodeTextBlock picks the document kind from CardType; that kind's layout table then drives one
 * loop that converts each value to its stored code, writes it at its offset and notes what the
 * decoder should give back. The block reaches the caller only after decodeMsg has returned those
 * expected values, so the small converters can pass unknown input through unchanged and leave its
 * rejection to the width check or the comparison.
 */
#include "sim/tool/record_encoder.h"

#include <optional>
#include <string_view>

#include "readerdll/country_table.h"
#include "readerdll/nation_table.h"
#include "readerdll/record_decoder.h"

namespace pelquin::sim {

// The encoder is the decoder run backwards, written in the decoder's terms.
using namespace readerdll;

namespace {

platform::Status Fail(std::string reason) { return platform::Status::Error(1, std::move(reason)); }

std::optional<DocumentKind> KindOfCardType(std::string_view card_type) {
  if (card_type.empty() || card_type == "0") return DocumentKind::kResident;
  if (card_type == "1") return DocumentKind::kForeigner2017;
  if (card_type == "2") return DocumentKind::kPermit;
  if (card_type == "3") return DocumentKind::kForeigner2023;
  return std::nullopt;
}

// A value that is none of the three words is taken as a raw code. The empty result for "错误" is
// padded to the full field width by WriteField.
std::string SexCode(const std::string& sex) {
  if (sex == "男") return "1";
  if (sex == "女") return "2";
  if (sex == "错误") return "";
  return sex;
}

std::string NationCode(const std::string& nation) {
  for (size_t i = 0; i < nations.size(); ++i) {
    // Index i holds code i + 1, written with two digits: i = 0 gives "01", i = 8 gives "09" and i
    // = 9 gives "10".
    if (nation == nations[i]) return (i < 9 ? "0" : "") + std::to_string(i + 1);
  }
  if (nation == "穿青人") return "59";
  if (nation == "外国血统") return "98";
  if (nation == "编码错") return "";
  static constexpr std::string_view kOther = "其他:";
  // Keeps only what follows the prefix, so "其他:77" is stored as "77".
  if (nation.starts_with(kOther)) return nation.substr(kOther.size());
  return nation;
}

std::string NationalityCode(const std::string& nation) {
  size_t slash = nation.rfind('/');
  // The code follows the last slash, so "美国/USA" gives "USA"; a value without a slash is taken as
  // the code itself.
  return slash == std::string::npos ? nation : nation.substr(slash + 1);
}

std::string CodeOf(FieldCoding coding, const std::string& value) {
  switch (coding) {
    case FieldCoding::kPlain: return value;
    case FieldCoding::kSexCode: return SexCode(value);
    case FieldCoding::kNationCode: return NationCode(value);
    case FieldCoding::kNationalityCode: return NationalityCode(value);
  }
  return value;
}

// Writes `value` as UTF-16LE over [offset, offset + length), continuing into
// the second part when the field has one. Cut fields are padded with NUL
// units, full-width ones with blanks (NUL would stay in their text).
platform::Status WriteField(const FieldLayout& layout, const std::string& value,
                            std::string* block) {
  std::string utf16 = platform::Env::Default()->ConvertText(value, platform::TextEncoding::kUtf8,
                                                            platform::TextEncoding::kUtf16Le);
  // Widths are in bytes, two for each UTF-16 unit; length2 is 0 for a field in one piece.
  size_t width = layout.length + layout.length2;
  if (utf16.size() > width) {
    return Fail("field \"" + std::string(CardMsg::KeyOf(layout.field)) +
                "\" is too long: " + std::to_string(utf16.size()) + " bytes of UTF-16, at most " +
                std::to_string(width));
  }
  // The explicit length of 2 matters: built from the bare literals, the strings would end at the
  // first NUL. The first would be empty and the padding loop below would never finish.
  std::string pad = layout.cut ? std::string("\0\0", 2) : std::string(" \0", 2);
  while (utf16.size() < width) utf16 += pad;
  // The padded text fills both parts exactly, so each replace swaps equal numbers of bytes and the
  // offsets of the other fields stay valid.
  block->replace(layout.offset, layout.length, utf16, 0, layout.length);
  if (layout.length2 > 0) block->replace(layout.offset2, layout.length2, utf16, layout.length);
  return platform::Status::Ok();
}

// A raw code stands for its word; a word stands for itself.
std::string ExpectedValue(FieldCoding coding, const std::string& given, const std::string& code) {
  switch (coding) {
    case FieldCoding::kPlain: return given;
    // An unchanged value was a raw code: "1" comes back as "1", so the decoder's word for it is
    // expected. "男" became "1", so "男" itself is expected.
    case FieldCoding::kSexCode: return code == given ? GetSex(code) : given;
    case FieldCoding::kNationCode: return code == given ? GetNation(code) : given;
    case FieldCoding::kNationalityCode: return code == given ? CountryNation(code) : given;
  }
  return given;
}

}  // namespace

platform::Status EncodeTextBlock(const CardMsg& card, std::string* block) {
  std::optional<DocumentKind> kind = KindOfCardType(card.CardType);
  if (!kind) return Fail("field \"CardType\" must be 0, 1, 2 or 3, not \"" + card.CardType + "\"");

  CardMsg expected;
  // Copies just the card fields. Those missing from this kind's layout keep their given value, so
  // a non-empty one fails the comparison at the end.
  for (std::string_view key : kCardFieldKeys) *expected.FieldByKey(key) = *card.FieldByKey(key);
  expected.CardType = CardTypeOf(*kind);
  // A name given by the caller is kept, and so has to equal the one the decoder produces.
  if (expected.CardTypeName.empty()) expected.CardTypeName = CardTypeNameOf(*kind);

  std::string out(kTextBlockSize, '\0');
  out[kKindOffset] = static_cast<char>(KindByteOf(*kind));
  for (const FieldLayout& layout : LayoutOf(*kind)) {
    // The layout holds a pointer to member, so one table entry both reads from `card` and writes
    // to `expected`.
    const std::string& given = card.*layout.field;
    std::string code = CodeOf(layout.coding, given);
    platform::Status status = WriteField(layout, code, &out);
    if (!status.ok()) return status;
    expected.*layout.field = ExpectedValue(layout.coding, given, code);
  }

  // Reading the block back catches every field that would not survive:
  // fields this kind lacks, white space at the ends, a wrong country name.
  CardMsg decoded;
  const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
  if (decodeMsg(std::span<const uint8_t>(bytes, out.size()), &decoded) != 0) {
    return Fail("the text converter is not available");
  }
  for (std::string_view key : kCardFieldKeys) {
    const std::string& want = *expected.FieldByKey(key);
    const std::string& got = *decoded.FieldByKey(key);
    if (want != got) {
      return Fail("field \"" + std::string(key) + "\" would read back as \"" + got + "\", not \"" +
                  want + "\"");
    }
  }
  *block = std::move(out);
  return platform::Status::Ok();
}

}  // namespace pelquin::sim
