/*
 * Checks lookups over both sources of QueryParams, encoded text and pairs already decoded. The
 * cases cover which of several equal keys wins, what malformed escapes do, how a taken value reads
 * afterwards, and that walking an encoded value agrees with Get.
 */
#include "net/query.h"

#include <gtest/gtest.h>

namespace pelquin::net {
namespace {

TEST(QueryParams, FirstValidPairOfAKeyCountsAndKeysAreDecoded) {
  // "%zz" has no hexadecimal digits and "%4" is cut short, so both pairs are skipped; d still has
  // a later valid pair, g has none. "%41" in a key decodes to "A".
  QueryParams q("a=1&a=2&b%20c=x+y%2B&=empty&d=%zz&d=ok&e&f=&%41=escaped&g=%4");
  EXPECT_EQ(q.Get("a"), "1");
  // The escaped "%2B" becomes a plus sign and is not read again as a blank.
  EXPECT_EQ(q.Get("b c"), "x y+");
  EXPECT_EQ(q.Get("d"), "ok");  // the pair with a malformed value is dropped
  EXPECT_TRUE(q.Has("e"));
  EXPECT_EQ(q.Get("e"), "");
  EXPECT_TRUE(q.Has("f"));
  EXPECT_EQ(q.Get("A"), "escaped");
  EXPECT_FALSE(q.Has("g"));
  EXPECT_FALSE(q.Has(""));
  EXPECT_FALSE(q.Has("missing"));
  EXPECT_EQ(q.Get("missing"), "");
}

TEST(QueryParams, TakeHandsAValueOverOnce) {
  auto body = std::make_shared<const std::string>("image=abc%2B&image=second");
  QueryParams form(body);
  EXPECT_EQ(form.Take("image"), "abc+");
  // The second pair, "image=second", does not step in once the first value is taken: the key as a
  // whole is spent.
  EXPECT_EQ(form.Take("image"), "");
  // A taken key still counts as present, with empty text.
  EXPECT_TRUE(form.Has("image"));
  EXPECT_EQ(form.Get("image"), "");

  QueryParams fields(std::vector<std::pair<std::string, std::string>>{{"list", "[1]"}, {"list", "[2]"}});
  EXPECT_EQ(fields.Get("list"), "[1]");
  EXPECT_EQ(fields.Take("list"), "[1]");
  EXPECT_EQ(fields.Take("list"), "");
}

// A value walked through the decoding iterator reads as Get decodes it,
// from a form body (escapes still in the text) and from decoded fields.
TEST(QueryParams, EncodedValuesWalkToWhatGetDecodes) {
  auto walk = [](const EncodedValue& value) {
    return std::string(DecodedBegin(value), DecodedEnd(value));
  };
  QueryParams form(std::make_shared<const std::string>(
      "list=%5B%7B%22id%22%3A+%22a%22%7D%5D&d=%zz&d=ok&plain=x&e&taken=1"));
  for (const char* key : {"list", "d", "plain", "e"}) {
    auto value = form.FindEncoded(key);
    // Stops the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(value) << key;
    EXPECT_EQ(walk(*value), form.Get(key)) << key;
  }
  EXPECT_EQ(walk(*form.FindEncoded("list")), R"([{"id": "a"}])");
  EXPECT_FALSE(form.FindEncoded("missing"));
  form.Take("taken");
  EXPECT_EQ(walk(*form.FindEncoded("taken")), "");

  QueryParams fields(std::vector<std::pair<std::string, std::string>>{{"list", "a+b%41"}});
  EXPECT_EQ(walk(*fields.FindEncoded("list")), "a+b%41");  // already decoded: kept as it is
}

TEST(QueryParams, ALongRunOfValuelessPairsBeforeTheKeyWanted) {
  std::string text;
  // Two million pairs, four million bytes, stand before the wanted key; the lookup walks them in a
  // loop, so its stack use does not grow with their number.
  for (int i = 0; i < 2000000; ++i) text += "a&";
  text += "list=last";
  QueryParams form(std::make_shared<const std::string>(std::move(text)));
  EXPECT_EQ(form.Get("list"), "last");
  // The very first pair answers this, with an empty value since it has no "=".
  EXPECT_TRUE(form.Has("a"));
  EXPECT_EQ(form.Get("a"), "");
}

}  // namespace
}  // namespace pelquin::net
