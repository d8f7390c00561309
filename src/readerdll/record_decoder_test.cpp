/*
 * Checks the card decoder against text blocks laid out by hand, with literal UTF-8 values as the
 * expected results. Card builders fill a zeroed Block at fixed byte offsets; the table of cases
 * takes such a card, often changes a field, decodes it into a new record and looks values up by
 * JSON key. Separate tests cover a reused record, a converter that does not work and a buffer cut
 * short. The others call the sex, nation and country lookups directly and pin the record's key
 * order.
 */
#include "readerdll/record_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "readerdll/country_table.h"
#include "readerdll/nation_table.h"

namespace pelquin::readerdll {
namespace {

// A text block built by hand, byte by byte, so that the decoder is checked
// against the layout rather than against the encoder.
struct Block {
  std::array<uint8_t, kTextBufferSize> bytes{};

  // UTF-16LE units of `text` from `offset` on.
  Block& Put(size_t offset, std::u16string_view text) {
    // The low byte goes first: the digit 2 (0x0032) put at offset 30 gives 0x32 in byte 30 and
    // 0x00 in byte 31. Offsets count bytes, and the text must end within the array.
    for (char16_t unit : text) {
      bytes[offset++] = static_cast<uint8_t>(unit & 0xFF);
      bytes[offset++] = static_cast<uint8_t>(unit >> 8);
    }
    return *this;
  }
  // `text` followed by NUL units up to `length` bytes.
  Block& Set(size_t offset, size_t length, std::u16string_view text) {
    // Clearing first matters when the new text is shorter than the old: 长期 merely put over
    // 20350620 would read 长期350620.
    std::fill_n(bytes.begin() + offset, length, 0);
    return Put(offset, text);
  }
  // `text` followed by blanks up to `length` bytes, as cards pad full-width fields.
  Block& PutPadded(size_t offset, size_t length, std::u16string_view text) {
    std::u16string padded(text);
    // The length is in bytes, so 30 gives 15 units: the three characters of 林晓雯 and twelve blanks.
    // Longer text would be cut here.
    padded.resize(length / 2, u' ');
    return Put(offset, padded);
  }
  Block& Kind(uint8_t kind_byte, uint8_t next = 0) {
    bytes[kKindOffset] = kind_byte;
    bytes[kKindOffset + 1] = next;
    return *this;
  }
};

// A resident card of an invented person; names are cut fields padded with NUL.
Block ResidentCard() {
  // The kind is never set: byte 248 keeps the 0 that marks a resident card.
  Block b;
  b.Put(0, u"林晓雯")
      .Put(30, u"2")
      .Put(32, u"01")
      .Put(36, u"19920314")
      .Put(52, u"浙江省临海市虚构街道梧桐巷17号")
      .Put(122, u"33108219920314002X")
      .Put(158, u"临海市公安局")
      .Put(188, u"20150620")
      .Put(204, u"20350620");
  return b;
}

Block Foreigner2017Card() {
  // This layout parts from the resident card's at byte 0: the Latin name comes first, and the
  // Chinese name sits at 158, where the resident card has its issuing authority. The authority
  // here has just four units, bytes 240 to 247, right before the kind byte.
  Block b;
  b.PutPadded(0, 120, u"HOLLOWAY, MARGOT ELISE")
      .Put(120, u"2")
      .PutPadded(122, 30, u"USA110092030101")
      .Put(152, u"USA")
      .Put(158, u"贺梦娜")
      .Put(188, u"20180901")
      .Put(204, u"20280901")
      .Put(220, u"19920301")
      .Put(236, u"01")
      .Put(240, u"公安部")
      .Kind('I');
  return b;
}

Block PermitCard() {
  // Up to byte 220 the offsets are the resident card's. H12345678 takes nine units, 18 bytes, and
  // so ends exactly where the next field begins at 238.
  Block b;
  b.Put(0, u"周子謙")
      .Put(30, u"1")
      .Put(32, u"01")  // the permit has no nation: these units are not read
      .Put(36, u"19880808")
      .Put(52, u"广东省深圳市福田区虚构路88号")
      .Put(122, u"810000198808080012")
      .Put(158, u"深圳市公安局")
      .Put(188, u"20190101")
      .Put(204, u"20240101")
      .Put(220, u"H12345678")
      .Put(238, u"01")
      .Kind('J');
  return b;
}

Block Foreigner2023Card() {
  // The first name part ends at 52 + 35 * 2 = 122, where the card number starts. The second is
  // padded with blanks up to the nationality at 242; the parts join without a gap, giving XYZ
  // KOVA.
  Block b;
  // 35 Latin letters fill the first part; the name goes on in the second.
  b.Put(0, u"伊万诺娃")
      .Put(30, u"2")
      .Put(32, u"00")
      .Put(36, u"19951111")
      .Put(52, u"IVANOVA, ANASTASIA ALEKSANDROVNA XY")
      .Put(122, u"933643199511110025")
      .Put(158, u"此处无签发机关")  // not read: the 2023 card has no issuing authority
      .Put(188, u"20230101")
      .Put(204, u"20330101")
      .PutPadded(220, 22, u"Z KOVA")
      .Put(242, u"RUS")
      .Kind('Y')
      .Put(250, u"R01");
  return b;
}

using Expect = std::map<std::string, std::string>;

// Only the keys listed in a case are compared. The builder is a function, so a case can alter its
// own copy of a card without affecting the next.
struct DecodeCase {
  const char* name;
  std::function<Block()> build;
  Expect expect;
};

// An unknown key gives a null pointer, so the keys in the cases must be spelled exactly as the
// JSON keys.
std::string Decoded(const device::CardMsg& msg, const std::string& key) {
  return *msg.FieldByKey(key);
}

TEST(DecodeMsgTest, FieldsOfEveryKind) {
  // Trimming comes before the code lookups: a nationality of three blanks becomes the empty code,
  // which the country table holds, while a blank sex becomes empty text, which is no number. In
  // the full-width card number, 3310, NUL and 82 make seven of the 18 units, and only the eleven
  // blanks after them go.
  const std::vector<DecodeCase> cases = {
      {"resident card",
       ResidentCard,
       {{"name", "林晓雯"}, {"sex", "女"}, {"nation", "汉"}, {"born", "19920314"},
        {"address", "浙江省临海市虚构街道梧桐巷17号"}, {"cardno", "33108219920314002X"},
        {"police", "临海市公安局"}, {"userlifeb", "20150620"}, {"userlifee", "20350620"},
        {"CardType", "0"}, {"CardTypeName", "居民身份证"}, {"EngName", ""}, {"CertVol", ""},
        {"PassID", ""}, {"IssuesTimes", ""}, {"Reserved", ""}}},
      {"name padded with blanks reads as the NUL-padded one",
       [] { return ResidentCard().PutPadded(0, 30, u"林晓雯"); },
       {{"name", "林晓雯"}}},
      {"ideographic spaces, tabs and line breaks are trimmed at both ends",
       [] { return ResidentCard().Set(0, 30, u"\u3000\t林晓雯\u3000\r\n"); },
       {{"name", "林晓雯"}}},
      {"white space inside a field stays",
       [] { return ResidentCard().Set(0, 30, u"林\u3000晓雯"); },
       {{"name", "林\u3000晓雯"}}},
      {"a unit with one zero byte does not end a cut field",
       // 一 is 0x4E00: its low byte is zero.
       [] { return ResidentCard().Set(0, 30, u"一二"); },
       {{"name", "一二"}}},
      {"NUL inside a field taken at full width stays in the text",
       [] { return ResidentCard().PutPadded(122, 36, std::u16string_view(u"3310\0" u"82", 7)); },
       {{"cardno", std::string("3310\0" "82", 7)}}},
      {"an address of exactly 35 characters is taken whole",
       [] { return ResidentCard().Put(52, u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五"); },
       {{"address", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五"}}},
      {"validity end in words, cut at its NUL",
       [] { return ResidentCard().Set(204, 16, u"长期"); },
       {{"userlifee", "长期"}}},
      {"blank sex and nation fields",
       [] { return ResidentCard().Put(30, u" ").Put(32, u"  "); },
       {{"sex", "错误"}, {"nation", "编码错"}}},
      {"lower-case i at byte 248 is a resident card",
       [] { return ResidentCard().Kind('i'); },
       {{"CardType", "0"}, {"nation", "汉"}}},
      {"permit",
       PermitCard,
       {{"name", "周子謙"}, {"sex", "男"}, {"nation", ""}, {"born", "19880808"},
        {"address", "广东省深圳市福田区虚构路88号"}, {"cardno", "810000198808080012"},
        {"police", "深圳市公安局"}, {"userlifeb", "20190101"}, {"userlifee", "20240101"},
        {"PassID", "H12345678"}, {"IssuesTimes", "01"}, {"CardType", "2"},
        {"CardTypeName", "港澳台居民居住证"}}},
      {"2017 foreigner card",
       Foreigner2017Card,
       {{"EngName", "HOLLOWAY, MARGOT ELISE"}, {"sex", "女"}, {"cardno", "USA110092030101"},
        {"nation", "美国/USA"}, {"name", "贺梦娜"}, {"userlifeb", "20180901"},
        {"userlifee", "20280901"}, {"born", "19920301"}, {"CertVol", "01"},
        {"police", "公安部"}, {"address", ""}, {"CardType", "1"},
        {"CardTypeName", "2017版外国人永久居留身份证"}}},
      {"byte 249 is not looked at",
       [] { return Foreigner2017Card().Kind('I', 0x7F); },
       {{"CardType", "1"}, {"nation", "美国/USA"}}},
      {"nationality code missing from the table",
       [] { return Foreigner2017Card().Put(152, u"CRI"); },
       {{"nation", "编码错/CRI"}}},
      {"blank nationality matches the entry with an empty code",
       [] { return Foreigner2017Card().Put(152, u"   "); },
       {{"nation", "福克兰群岛（马尔维纳斯）/"}}},
      {"issuing authority of four characters fills its cut field",
       [] { return Foreigner2017Card().Put(240, u"出入境局"); },
       {{"police", "出入境局"}, {"CardType", "1"}}},
      {"2023 foreigner card",
       Foreigner2023Card,
       {{"name", "伊万诺娃"}, {"sex", "女"}, {"IssuesTimes", "00"}, {"born", "19951111"},
        {"EngName", "IVANOVA, ANASTASIA ALEKSANDROVNA XYZ KOVA"},
        {"cardno", "933643199511110025"}, {"police", ""}, {"userlifeb", "20230101"},
        {"userlifee", "20330101"}, {"nation", "俄罗斯联邦/RUS"}, {"Reserved", "R01"},
        {"CardType", "3"}, {"CardTypeName", "2023版外国人永久居留身份证"}}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Block block = c.build();
    device::CardMsg msg;
    // A block that does not decode ends the whole test, since its fields would prove nothing. A
    // wrong value below only adds a failure, and the comparisons go on.
    ASSERT_EQ(decodeMsg(block.bytes, &msg), 0);
    for (const auto& [key, value] : c.expect) EXPECT_EQ(Decoded(msg, key), value) << key;
  }
}

// A record may be used again for a later card. A resident card has no Latin name, so the old one
// must be emptied or it would pass for this card's; Code is not a card field and has to survive.
TEST(DecodeMsgTest, FillsTheRecordAndLeavesOtherFieldsAlone) {
  device::CardMsg record;
  record.Code = "kept";
  record.EngName = "from an earlier card";
  Block block = ResidentCard();
  ASSERT_EQ(decodeMsg(block.bytes, &record), 0);
  EXPECT_EQ(record.Name, "林晓雯");
  EXPECT_EQ(record.Code, "kept");
  EXPECT_EQ(record.EngName, "");
}

TEST(DecodeMsgTest, ConverterThatCannotBeSetUpGives12000) {
  // A converter that could not be opened hands its input back unchanged.
  Utf16Converter broken = [](std::string_view in) { return std::string(in); };
  // The values set beforehand tell the fields that change even when the converter fails from those
  // that do not: CertVol loses its 07, while Name keeps its text.
  device::CardMsg msg;
  msg.Name = "earlier";
  msg.CertVol = "07";
  Block block = ResidentCard();
  EXPECT_EQ(decodeMsg(block.bytes, &msg, broken), kTranscodeInitError);
  EXPECT_EQ(msg.Name, "earlier");
  EXPECT_EQ(msg.CardType, "0");
  EXPECT_EQ(msg.CertVol, "");
  EXPECT_EQ(msg.CardTypeName, "");
}

TEST(DecodeMsgTest, ShortBufferReadsAsZerosPastItsEnd) {
  Block block = Foreigner2023Card();
  device::CardMsg msg;
  // 249 bytes reach the kind byte but not the reserved field.
  ASSERT_EQ(decodeMsg(std::span<const uint8_t>(block.bytes.data(), 249), &msg), 0);
  EXPECT_EQ(msg.CardType, "3");
  EXPECT_EQ(msg.Reserved, std::string(3, '\0'));  // full width: NUL units stay
  EXPECT_EQ(msg.Name, "伊万诺娃");
}

TEST(CodedFieldsTest, SexAndNation) {
  // The code is compared as a number, so +1 counts as 1. The whole text must be numeric: the blank
  // after the 1 in the last pair already makes it an error.
  const std::vector<std::pair<std::string, std::string>> sexes = {
      {"1", "男"}, {"2", "女"}, {"0", "女"}, {"9", "女"}, {"+1", "男"},
      {"", "错误"}, {" ", "错误"}, {"X", "错误"}, {"1 ", "错误"}};
  for (const auto& [code, word] : sexes) EXPECT_EQ(GetSex(code), word) << code;

  // Codes match by value, so 1 and 01 both give 汉. A number without an entry is echoed as spelled
  // (00 stays 00), while text that is no number gives one fixed word.
  const std::vector<std::pair<std::string, std::string>> nation_codes = {
      {"01", "汉"}, {"1", "汉"}, {"46", "德昂"}, {"56", "基诺"}, {"59", "穿青人"},
      {"98", "外国血统"}, {"97", "其他:97"}, {"00", "其他:00"}, {"57", "其他:57"},
      {"-3", "其他:-3"}, {"", "编码错"}, {"  ", "编码错"}, {"0A", "编码错"}, {"-", "编码错"}};
  for (const auto& [code, word] : nation_codes) EXPECT_EQ(GetNation(code), word) << code;
}

TEST(CodedFieldsTest, CountryTableEdges) {
  ASSERT_EQ(codeArray.size(), 241u);
  // The code follows the slash as given, even when it is unknown. FLK and the empty code are
  // separate entries whose names differ only in half-width or full-width brackets, so the two
  // expected texts must not be made alike.
  const std::vector<std::pair<std::string, std::string>> nationalities = {
      {"AFG", "阿富汗/AFG"},
      {"000", "无国籍或其他地区/000"},
      {"FLK", "福克兰群岛(马尔维纳斯)/FLK"},
      {"", "福克兰群岛（马尔维纳斯）/"},
      {"CHN", "中国/CHN"},
      {"ZWE", "津巴布韦/ZWE"},
      // Kept as stored: only the exact spelling matches.
      {"STp", "圣多美和普林西比/STp"},
      {"STP", "编码错/STP"},
      {"CR", "哥斯达黎加/CR"},
      {"usa", "编码错/usa"},
  };
  for (const auto& [code, nation] : nationalities) EXPECT_EQ(CountryNation(code), nation) << code;
}

TEST(CardMsgTest, FieldsComeInJsonKeyOrder) {
  device::CardMsg msg;
  msg.RetMssage = "操作成功";
  msg.BackImg = "b";
  std::vector<std::string> keys;
  for (const auto& [key, value] : msg.Fields()) keys.emplace_back(key);
  const std::vector<std::string> expected = {
      "code", "retcode", "retmsg", "errmsg", "name", "sex", "nation", "born", "address",
      "cardno", "userlifeb", "userlifee", "police", "CardType", "CardTypeName", "Reserved",
      "EngName", "CertVol", "PassID", "IssuesTimes", "FpDescribe", "FpData", "FpFingerName1",
      "FpQuality1", "FpRegResult1", "FpFeature1", "FpFingerName2", "FpQuality2",
      "FpRegResult2", "FpFeature2", "photobase64", "frontImg", "backImg"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(msg.Fields()[2].second, "操作成功");
  EXPECT_EQ(msg.Fields().back().second, "b");
  // The address is that of the member itself, not of a copy. Keys are case-sensitive and need not
  // match the member's name.
  EXPECT_EQ(msg.FieldByKey("retmsg"), &msg.RetMssage);
  EXPECT_EQ(msg.FieldByKey("Retmsg"), nullptr);
}

}  // namespace
}  // namespace pelquin::readerdll
