/*
 * Checks the encoder against the service's own decoder: a card is turned into a text block,
 * decoded again and compared with what went in. The sample cards are built by small functions, so
 * each test gets its own copy and can change single fields. Accepted cards must come back equal,
 * apart from the kind name and raw codes that the decoder turns into words. Refused cards must
 * name the offending field and leave the output as it was.
 */
#include "sim/tool/record_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readerdll/record_decoder.h"

namespace pelquin::sim {
namespace {

using namespace readerdll;

// Invented people, one for each kind of document.
CardMsg Resident() {
  CardMsg c;
  c.CardType = "0";
  c.Name = "欧阳青禾";
  c.Sex = "男";
  c.Nation = "土家";
  c.Born = "19790512";
  c.Address = "湖南省张家界市虚构区青石板路甲三号";
  c.CardNo = "43080219790512001X";
  c.Police = "张家界市公安局永定分局";
  c.UserLifeB = "20100101";
  // An unlimited validity is given as this word in place of an eight-digit date, and it has to
  // survive the round trip as it stands.
  c.UserLifeE = "长期";
  return c;
}

CardMsg Permit() {
  CardMsg c;
  c.CardType = "2";
  c.Name = "何嘉欣";
  c.Sex = "女";
  c.Born = "20010203";
  c.Address = "广东省珠海市虚构区海滨路6号";
  c.CardNo = "820000200102030028";
  c.Police = "珠海市公安局";
  c.UserLifeB = "20210301";
  c.UserLifeE = "20260301";
  c.PassID = "M87654321";
  c.IssuesTimes = "02";
  return c;
}

CardMsg Foreigner2017() {
  CardMsg c;
  c.CardType = "1";
  // These 47 characters fit on a 2017 card, while a Latin name of the same length is refused on a
  // 2023 card.
  c.EngName = "DUPONT-LAFLEUR, JEAN-BAPTISTE OCTAVE MAXIMILIEN";
  c.Sex = "男";
  c.CardNo = "FRA310068121502";
  c.Nation = "法国/FRA";
  c.Name = "杜邦";
  c.UserLifeB = "20170601";
  c.UserLifeE = "20270601";
  c.Born = "19681215";
  c.CertVol = "02";
  c.Police = "公安部";
  return c;
}

CardMsg Foreigner2023() {
  // The Latin name below has 42 characters, so 35 go into the first part and the last seven,
  // "A-SMITH", into the second.
  CardMsg c;
  c.CardType = "3";
  c.Name = "佐藤花子";
  c.Sex = "女";
  c.IssuesTimes = "01";
  c.Born = "19850707";
  // Longer than the first part (35 characters): it goes on in the second.
  c.EngName = "SATO, HANAKO MARIKO ELIZABETH TANAKA-SMITH";
  c.CardNo = "939392198507070044";
  c.UserLifeB = "20240115";
  c.UserLifeE = "20340115";
  c.Nation = "日本/JPN";
  c.Reserved = "A1B";
  return c;
}

CardMsg Decode(const std::string& block) {
  CardMsg decoded;
  // A fatal ASSERT cannot be used in a function that returns a value. A failed decode is reported,
  // and the caller still gets whatever was filled in.
  EXPECT_EQ(
      decodeMsg(std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size()), &decoded),
      0);
  return decoded;
}

TEST(EncodeTextBlockTest, RoundTripOfEveryKind) {
  struct Case {
    CardMsg card;
    uint8_t kind_byte;
    const char* type_name;
  };
  const std::vector<Case> cases = {
      {Resident(), 0, "居民身份证"},
      {Permit(), 'J', "港澳台居民居住证"},
      {Foreigner2017(), 'I', "2017版外国人永久居留身份证"},
      {Foreigner2023(), 'Y', "2023版外国人永久居留身份证"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_name);
    std::string block;
    platform::Status status = EncodeTextBlock(c.card, &block);
    ASSERT_TRUE(status.ok()) << status.message;
    // Fatal, because the next check indexes into the block.
    ASSERT_EQ(block.size(), kTextBlockSize);
    EXPECT_EQ(static_cast<uint8_t>(block[kKindOffset]), c.kind_byte);
    CardMsg expected = c.card;
    // The samples leave the kind name empty and the decoder fills it in, so it is added before
    // comparing whole cards.
    expected.CardTypeName = c.type_name;
    EXPECT_EQ(Decode(block), expected);
  }
}

TEST(EncodeTextBlockTest, FieldsThatFillTheirWidthAndEdgeCodes) {
  CardMsg card = Resident();
  card.Name = "一二三四五六七八九十一二三四五";  // 15 characters: the whole cut field
  card.CardNo = "123456789012345678";
  // The number is part of the text, so the encoder has to take 97 out of it and the decoder has to
  // put it back.
  card.Nation = "其他:97";
  card.Sex = "错误";
  std::string block;
  ASSERT_TRUE(EncodeTextBlock(card, &block).ok());
  card.CardTypeName = "居民身份证";
  EXPECT_EQ(Decode(block), card);

  CardMsg stateless = Foreigner2017();
  stateless.Nation = "福克兰群岛（马尔维纳斯）/";  // the entry with an empty code
  ASSERT_TRUE(EncodeTextBlock(stateless, &block).ok());
  EXPECT_EQ(Decode(block).Nation, "福克兰群岛（马尔维纳斯）/");
}

TEST(EncodeTextBlockTest, RawCodesReadBackAsTheirWords) {
  CardMsg card = Resident();
  // Codes go in as digits and come back as words, so the fields are compared one by one and not
  // with the card that went in.
  card.Sex = "9";
  card.Nation = "46";
  card.CardTypeName.clear();
  card.CardType.clear();  // empty means a resident card
  std::string block;
  ASSERT_TRUE(EncodeTextBlock(card, &block).ok());
  CardMsg decoded = Decode(block);
  EXPECT_EQ(decoded.Sex, "女");
  EXPECT_EQ(decoded.Nation, "德昂");
  EXPECT_EQ(decoded.CardType, "0");

  CardMsg foreigner = Foreigner2023();
  // A bare code without a country name. No country is found for it, so the decoder puts its error
  // word in front and keeps the code.
  foreigner.Nation = "XYZ";
  ASSERT_TRUE(EncodeTextBlock(foreigner, &block).ok());
  EXPECT_EQ(Decode(block).Nation, "编码错/XYZ");
}

TEST(EncodeTextBlockTest, RefusesFieldsThatWouldNotReadBack) {
  struct Case {
    const char* name;
    CardMsg card;
    // The quotes belong to the searched text and make the key match exactly: "CardType" in quotes
    // is not found inside "CardTypeName" in quotes.
    const char* key_in_reason;
  };
  // The card is taken by value and one field is changed, so each case differs from an accepted
  // card in a single place and the refusal can only come from there.
  auto with = [](CardMsg c, std::string CardMsg::*field, std::string value) {
    c.*field = std::move(value);
    return c;
  };
  const std::vector<Case> cases = {
      {"name too long", with(Resident(), &CardMsg::Name, "一二三四五六七八九十一二三四五六"),
       "\"name\""},
      {"Latin name too long for both parts",
       with(Foreigner2023(), &CardMsg::EngName, std::string(47, 'A')), "\"EngName\""},
      {"permit with a nation", with(Permit(), &CardMsg::Nation, "汉"), "\"nation\""},
      {"2023 card with an issuing authority", with(Foreigner2023(), &CardMsg::Police, "公安部"),
       "\"police\""},
      {"resident card with a Latin name", with(Resident(), &CardMsg::EngName, "X"), "\"EngName\""},
      {"blank at the end", with(Resident(), &CardMsg::Address, "某地 "), "\"address\""},
      {"country name that does not match its code",
       with(Foreigner2017(), &CardMsg::Nation, "美国/FRA"), "\"nation\""},
      {"unknown document kind", with(Resident(), &CardMsg::CardType, "4"), "\"CardType\""},
      {"kind name of another kind", with(Permit(), &CardMsg::CardTypeName, "居民身份证"),
       "\"CardTypeName\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker that would be lost if the encoder wrote anything before refusing.
    std::string block = "untouched";
    platform::Status status = EncodeTextBlock(c.card, &block);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.message.find(c.key_in_reason), std::string::npos) << status.message;
    EXPECT_EQ(block, "untouched");
  }
}

}  // namespace
}  // namespace pelquin::sim
