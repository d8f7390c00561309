/*
 * Pins the packet text format in both directions: literal frames go through the parsers, and
 * encoder output is compared with exact strings. Further tests feed in malformed and very deeply
 * nested text, then follow event arguments from the JSON array to the text a handler sees. Each
 * test builds its own input, so they can run in any order.
 */
#include "webapi/push/packet.h"

#include <gtest/gtest.h>

namespace pelquin::webapi::push {
namespace {

TEST(EnginePacketTest, ParsesTextPacketsAndRefusesOthers) {
  auto probe = ParseEnginePacket("2probe");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->type, EngineType::kPing);
  EXPECT_EQ(probe->data, "probe");
  // Only the first digit belongs to the engine layer; the 2 stays in the data as the socket
  // packet's type.
  auto message = ParseEnginePacket("42[\"a\"]");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, EngineType::kMessage);
  EXPECT_EQ(message->data, "2[\"a\"]");
  EXPECT_EQ(ParseEnginePacket("6")->type, EngineType::kNoop);
  // "7" and "/" sit directly beside the accepted range, as '/' comes just before '0' in ASCII.
  for (std::string bad : {"", "7", "/", "b4AAEC", "x2"}) EXPECT_FALSE(ParseEnginePacket(bad)) << bad;
  EXPECT_EQ(EncodeEnginePacket(EngineType::kPong, "probe"), "3probe");
}

TEST(SocketPacketTest, ParsesTypeNamespaceIdAndData) {
  struct Case {
    std::string text;
    SocketType type;
    std::string nsp;
    std::optional<uint64_t> id;
    std::string data;
  };
  // The first digit is the type and digits after it, or after the namespace's comma, are the id:
  // 21[ is event 1, and 318446744073709551615 is an ack whose id is exactly UINT64_MAX.
  const Case cases[] = {
      {"0", SocketType::kConnect, "/", std::nullopt, ""},
      {"1", SocketType::kDisconnect, "/", std::nullopt, ""},
      {"2[\"startRead\"]", SocketType::kEvent, "/", std::nullopt, "[\"startRead\"]"},
      {"21[\"isReading\",{\"page\":1}]", SocketType::kEvent, "/", 1, "[\"isReading\",{\"page\":1}]"},
      {"2/admin,17[\"x\",1]", SocketType::kEvent, "/admin", 17, "[\"x\",1]"},
      {"0/admin", SocketType::kConnect, "/admin", std::nullopt, ""},
      {"0/admin,{\"token\":\"t\"}", SocketType::kConnect, "/admin", std::nullopt, "{\"token\":\"t\"}"},
      {"318446744073709551615[true]", SocketType::kAck, "/", UINT64_MAX, "[true]"},
      {"4\"boom\"", SocketType::kError, "/", std::nullopt, "\"boom\""},
      {"4", SocketType::kError, "/", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    auto packet = ParseSocketPacket(c.text, &error);
    // Stops the test here on a refusal, because the checks below dereference the packet.
    ASSERT_TRUE(packet) << c.text << ": " << error;
    EXPECT_EQ(packet->type, c.type) << c.text;
    EXPECT_EQ(packet->nsp, c.nsp) << c.text;
    EXPECT_EQ(packet->id, c.id) << c.text;
    EXPECT_EQ(packet->data, c.data) << c.text;
  }
}

TEST(SocketPacketTest, RefusesMalformedPackets) {
  // The two binary types are refused on their digit alone, before the rest is read. In the id case
  // the leading 2 is the type, which leaves 18446744073709551616, one more than 64 bits hold.
  const std::string cases[] = {
      "",
      "7[\"a\"]",                       // unknown type
      "x",
      "51-[\"a\",{\"_placeholder\":true,\"num\":0}]",  // binary
      "6",
      "2",                              // event without data
      "2[]",                            // event without a name
      "2[1]",                           // name not a string
      "2{\"a\":1}",                     // not an array
      "2[\"a\"",                        // cut JSON
      "2[\"a\"]x",                      // trailing text
      "3{}",                            // ack that is no array
      "218446744073709551616[\"a\"]",   // id beyond 64 bits
      "2[\"\xff\"]",                    // not UTF-8
  };
  for (const std::string& text : cases) {
    std::string error;
    EXPECT_FALSE(ParseSocketPacket(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// Nested(3) gives [[[]]].
std::string Nested(int depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(SocketPacketTest, RefusesNestingBeyondTheBoundWithoutRecursing) {
  // 100,000 levels crashed the service once the arguments were turned back
  // into text; now they never reach the JSON parser.
  const std::string deep = Nested(100000);
  // The event's own array counts as a level, so in the last case 64 braces reach level 65. Its
  // missing closers play no part, since the scan stops at that opener.
  const std::string cases[] = {
      "2[\"readFp\"," + deep + "]",
      "4" + deep,
      "3[" + deep + "]",
      "2[\"a\"," + std::string(kMaxJsonNesting, '{') + "}]",  // objects count too
  };
  for (const std::string& text : cases) {
    std::string error;
    EXPECT_FALSE(ParseSocketPacket(text, &error)) << text.substr(0, 20);
    // The exact reason shows that the bound did the refusing: the last case is also broken JSON
    // and would give "invalid payload" if it reached the parser.
    EXPECT_EQ(error, "nesting too deep") << text.substr(0, 20);
  }
  EXPECT_FALSE(ParseEventData("[\"readFp\"," + deep + "]"));
  // Text that nests too deep comes back unchanged instead of failing.
  EXPECT_EQ(ArgumentText(deep), deep);

  // At the bound, and with brackets inside strings, packets still parse.
  std::string error;
  // The outer array plus 63 inner ones makes 64 levels, the deepest still accepted.
  auto at_bound = ParseSocketPacket("2[\"a\"," + Nested(kMaxJsonNesting - 1) + "]", &error);
  ASSERT_TRUE(at_bound) << error;
  auto event = ParseEventData(at_bound->data);
  ASSERT_TRUE(event);
  EXPECT_EQ(ArgumentText(event->arguments[0]), Nested(kMaxJsonNesting - 1));
  // 200 brackets would break the bound if they counted. The escaped quote after them checks that
  // the scan does not take it for the string's end.
  const std::string brackets = "\"" + std::string(200, '[') + "\\\"\"";
  EXPECT_TRUE(ParseSocketPacket("2[\"a\"," + brackets + "]", &error)) << error;
}

// The default namespace "/" is left out of the text, while any other is followed by a comma.
TEST(SocketPacketTest, EncodesAcksEventsAndNamespaces) {
  SocketPacket ack;
  ack.type = SocketType::kAck;
  ack.id = 1;
  ack.data = "[true]";
  EXPECT_EQ(EncodeSocketPacket(ack), "31[true]");
  SocketPacket refusal;
  refusal.type = SocketType::kError;
  refusal.nsp = "/admin";
  refusal.data = JsonString("Invalid namespace");
  EXPECT_EQ(EncodeSocketPacket(refusal), "4/admin,\"Invalid namespace\"");
  SocketPacket connect;
  connect.type = SocketType::kConnect;
  EXPECT_EQ(EncodeSocketPacket(connect), "0");
  EXPECT_EQ(EventArray("card message", {JsonString("eyJhIjoxfQ==")}),
            "[\"card message\",\"eyJhIjoxfQ==\"]");
}

TEST(EventDataTest, NameAndArgumentsAsHandlersSeeThem) {
  auto event = ParseEventData("[\"readFp\",\"true\",true,{\"a\":[1,2]},null]");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "readFp");
  ASSERT_EQ(event->arguments.size(), 4u);
  // The string "true" and the boolean true are different JSON arguments, yet both reach a handler
  // as the same four characters.
  EXPECT_EQ(ArgumentText(event->arguments[0]), "true");
  EXPECT_EQ(ArgumentText(event->arguments[1]), "true");
  EXPECT_EQ(ArgumentText(event->arguments[2]), "{\"a\":[1,2]}");
  EXPECT_EQ(ArgumentText(event->arguments[3]), "null");
  EXPECT_EQ(ArgumentText("\"\\u6253\\u5f00\""), "\xe6\x89\x93\xe5\xbc\x80");
  EXPECT_FALSE(ParseEventData("[]"));
  EXPECT_FALSE(ParseEventData("{}"));
}

TEST(EventDataTest, JsonStringEscapesAndReplacesInvalidBytes) {
  EXPECT_EQ(JsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  // Valid multi-byte text passes through byte for byte, with only the quotes added.
  EXPECT_EQ(JsonString("\xe6\x89\x93\xe5\xbc\x80\xe7\xab\xaf\xe5\x8f\xa3\xe9\x94\x99\xe8\xaf\xaf"),
            "\"\xe6\x89\x93\xe5\xbc\x80\xe7\xab\xaf\xe5\x8f\xa3\xe9\x94\x99\xe8\xaf\xaf\"");
  // The single byte 0xFF turns into EF BF BD, the UTF-8 form of U+FFFD, and its neighbours
  // survive.
  EXPECT_EQ(JsonString("x\xffy"), "\"x\xef\xbf\xbdy\"");
}

}  // namespace
}  // namespace pelquin::webapi::push
