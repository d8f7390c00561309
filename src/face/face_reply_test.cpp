/*
 * Feeds single reply lines to AddReplyLine and checks both its answer and what it leaves in the
 * map, covering accepted, trimmed and refused lines and a repeated key.
 */
#include "face/face_reply.h"

#include <gtest/gtest.h>

#include "platform/env.h"

namespace pelquin::face {
namespace {

// The literals here are UTF-8, so text beyond ASCII must be turned into the GBK bytes the parser
// expects.
std::string Gbk(const std::string& utf8) {
  return platform::Env::Default()->ConvertText(utf8, platform::TextEncoding::kUtf8,
                                               platform::TextEncoding::kGbk);
}

TEST(FaceReply, KeysAndValuesAsTheProgramWritesThem) {
  struct Case {
    std::string line;
    bool accepted;
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {Gbk("detect_stat:比对成功\r\n"), true, "detect_stat", "比对成功"},
      {"detest_score:85.5\r\n", true, "detest_score", "85.5"},
      {"detest_score:1,234\r\n", true, "detest_score", "1234"},         // commas go
      {"detect_stat:a:b\r\n", true, "detect_stat", "a"},                // the second field only
      {"detect_stat:\r\n", true, "detect_stat", ""},
      {"detect_stat:x\n", true, "detect_stat", "x"},
      {"no colon here\r\n", false, "", ""},
      {"\r\n", false, "", ""},
  };
  for (const Case& c : cases) {
    // A fresh map for each case, so that nothing stored by an earlier line can satisfy a later
    // check.
    ReplyValues values;
    EXPECT_EQ(AddReplyLine(c.line, &values), c.accepted) << c.line;
    if (!c.accepted) {
      EXPECT_TRUE(values.empty()) << c.line;
      continue;
    }
    // Counted before the lookup below, since operator[] would insert a missing key and hide the
    // failure when an empty value is expected.
    ASSERT_EQ(values.count(c.key), 1u) << c.line;
    EXPECT_EQ(values[c.key], c.value) << c.line;
  }
}

TEST(FaceReply, ALaterLineReplacesAnEarlierValue) {
  ReplyValues values;
  ASSERT_TRUE(AddReplyLine("detest_score:1\r\n", &values));
  ASSERT_TRUE(AddReplyLine("detest_score:2\r\n", &values));
  EXPECT_EQ(values["detest_score"], "2");
}

}  // namespace
}  // namespace pelquin::face
