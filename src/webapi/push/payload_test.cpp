#include "webapi/push/payload.h"

#include <gtest/gtest.h>

namespace pelquin::webapi::push {
namespace {

TEST(Utf16LengthTest, CountsAsJavaScriptDoesAndRefusesInvalidUtf8) {
  struct Case {
    std::string text;
    std::optional<size_t> units;
  };
  const Case cases[] = {
      {"", 0},
      {"42[\"greet\",\"h\xc3\xa9llo \xe2\x82\xac\"]", 21},  // é and € are one unit each
      {"\xf0\x9f\x98\x80", 2},                                // outside the BMP: a surrogate pair
      {"\xe6\x89\x93\xe5\xbc\x80", 2},                        // two CJK characters
      {"\xc0\xaf", std::nullopt},                             // overlong "/"
      {"\xe0\x80\xaf", std::nullopt},                         // overlong, three bytes
      {"\xed\xa0\x80", std::nullopt},                         // a lone surrogate half
      {"\xf4\x90\x80\x80", std::nullopt},                     // above U+10FFFF
      {"\xc3", std::nullopt},                                 // cut short
      {"\xff", std::nullopt},
      {"a\x80", std::nullopt},                                // a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
}

TEST(PayloadTest, EncodesLengthsInUtf16Units) {
  EXPECT_EQ(EncodePayload({"0{\"sid\":\"x\"}", "40"}), "12:0{\"sid\":\"x\"}2:40");
  EXPECT_EQ(EncodePayload({"42[\"m\",\"\xe2\x82\xac\xf0\x9f\x98\x80\"]"}),
            "13:42[\"m\",\"\xe2\x82\xac\xf0\x9f\x98\x80\"]");
  EXPECT_EQ(EncodePayload({}), "");
}

TEST(PayloadTest, DecodesWhatItEncodes) {
  std::vector<std::string> packets = {"2", "42[\"greet\",\"h\xc3\xa9llo \xe2\x82\xac\"]",
                                      "4\xf0\x9f\x98\x80", std::string(1000, '4')};
  std::vector<std::string> decoded;
  ASSERT_TRUE(DecodePayload(EncodePayload(packets), &decoded));
  EXPECT_EQ(decoded, packets);
}

TEST(PayloadTest, SkipsEmptyEntriesAndAcceptsAnEmptyBody) {
  std::vector<std::string> decoded = {"stale"};
  ASSERT_TRUE(DecodePayload("0:1:2", &decoded));
  EXPECT_EQ(decoded, std::vector<std::string>{"2"});
  ASSERT_TRUE(DecodePayload("", &decoded));
  EXPECT_TRUE(decoded.empty());
}

TEST(PayloadTest, RefusesMalformedPayloads) {
  const std::string cases[] = {
      ":2",                          // no length
      "a:2",                         // length not decimal
      "-1:2",                        // signed length
      "1",                           // no colon
      "12",                          // digits only
      "3:ab",                        // length overruns the body
      "1:2x",                        // trailing text without a length
      "1:21:",                       // second length overruns
      "99999999999999999999999:4",   // length longer than the body could hold
      "1:\xf0\x9f\x98\x80",          // the count ends inside a surrogate pair
      "2:4\xff",                     // not UTF-8
      "2:4\xc3",                     // a character cut by the body's end
      "1:\xed\xa0\x80",              // an encoded surrogate half
  };
  for (const std::string& body : cases) {
    std::vector<std::string> decoded;
    EXPECT_FALSE(DecodePayload(body, &decoded)) << body;
  }
}

}  // namespace
}  // namespace pelquin::webapi::push
