#include "webapi/json_writer.h"

#include <gtest/gtest.h>

#include "webapi/envelope.h"

namespace pelquin::webapi {
namespace {

TEST(JsonWriter, EscapesEachClassOfCharacter) {
  struct Case {
    std::string input;
    std::string expected;  // the quoted output
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"<script>&", R"("\u003cscript\u003e\u0026")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"中文 ok", "\"中文 ok\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // outside the BMP stays as is
      {"\x7f/", "\"\x7f/\""},
      // Each byte that is not valid UTF-8 becomes one \ufffd.
      {"a\xFFz", R"("a\ufffdz")"},
      {"\xE4\xB8", R"("\ufffd\ufffd")"},                   // cut short
      {"\xC0\x80", R"("\ufffd\ufffd")"},                   // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},         // a surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\x80中", "\"\\ufffd中\""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonString(&out, c.input);
    EXPECT_EQ(out, c.expected) << "input bytes: " << c.input;
  }
}

// Long texts are scanned eight bytes at a time: a byte that needs escaping
// must be found at every place in and around a word, and next to others.
TEST(JsonWriter, EscapesAtEveryPlaceOfALongText) {
  struct Special {
    std::string byte;
    std::string escaped;
  };
  const Special specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"<", "\\u003c"},   {">", "\\u003e"},
      {"&", "\\u0026"}, {"\n", "\\n"},      {std::string(1, '\0'), "\\u0000"},
      {"\x1f", "\\u001f"}, {"\xFF", "\\ufffd"}, {"\xC3\xA9", "\xC3\xA9"},
  };
  const std::string filler = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (const Special& special : specials) {
    for (size_t place = 0; place <= 24; ++place) {
      std::string text = filler.substr(0, place) + special.byte + filler.substr(place, 24 - place);
      std::string expected = "\"" + filler.substr(0, place) + special.escaped +
                             filler.substr(place, 24 - place) + "\"";
      std::string out;
      AppendJsonString(&out, text);
      EXPECT_EQ(out, expected) << "byte " << static_cast<int>(special.byte[0]) << " at " << place;
    }
  }
  // Every byte that passes unchanged, in words of eight and the rest.
  std::string printable;
  for (int c = 0x20; c < 0x80; ++c) {
    if (c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') printable += static_cast<char>(c);
  }
  std::string out;
  AppendJsonString(&out, printable);
  EXPECT_EQ(out, "\"" + printable + "\"");
}

TEST(JsonWriter, RecordsKeepTheirFieldOrderWithNoBlanks) {
  RetMsg msg;
  msg.Code = "0";
  msg.RetCode = "0";
  msg.RetMssage = "v3.3.4";
  EXPECT_EQ(ToJson(msg), R"({"code":"0","retcode":"0","retmsg":"v3.3.4","errmsg":""})");
  EXPECT_EQ(ToJson(BusyAnswer()),
            R"({"code":"-6","retcode":"0xFA","retmsg":"读卡中，请稍后重试","errmsg":""})");
  EXPECT_EQ(WriteJson({}), "{}");
}

}  // namespace
}  // namespace pelquin::webapi
