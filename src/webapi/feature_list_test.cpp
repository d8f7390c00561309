#include "webapi/feature_list.h"

#include <gtest/gtest.h>

namespace pelquin::webapi {
namespace {

TEST(FeatureList, ReadsEntriesWithKeysInAnyCaseAndSkipsOthers) {
  std::string error;
  auto list = ReadFeatureList(
      R"([{"id": "a", "feature": "0aff", "note": {"deep": [1, {"id": "x"}]}},
          {"feature": "", "ID": "b", "Feature": "1234", "extra": [true, null]},
          {"Id": "c", "feature": "123"}])",
      2, &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, "a");
  EXPECT_EQ((*list)[0].feature, (std::vector<uint8_t>{0x0a, 0xff}));
  EXPECT_EQ((*list)[1].id, "b");
  EXPECT_EQ((*list)[1].feature, (std::vector<uint8_t>{0x12, 0x34}));  // the later key counts
  EXPECT_EQ((*list)[2].id, "c");
  EXPECT_EQ((*list)[2].feature, (std::vector<uint8_t>{0x12}));  // an odd last digit is dropped
}

// From a form body, the list is read with its escapes decoded on the way,
// a blank given as "+" included; a malformed list is refused the same way.
TEST(FeatureList, ReadsAListStillEscapedInItsFormBody) {
  net::QueryParams form(std::make_shared<const std::string>(
      "list=%5B%7B%22id%22%3A+%22%E5%BC%A0%22%2C%22feature%22%3A%220aff%22%7D%5D&bad=%5B%7B"));
  std::string error;
  auto list = ReadFeatureList(*form.FindEncoded("list"), 2, &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "\xE5\xBC\xA0");
  EXPECT_EQ((*list)[0].feature, (std::vector<uint8_t>{0x0a, 0xff}));
  EXPECT_FALSE(ReadFeatureList(*form.FindEncoded("bad"), 2, &error));
  EXPECT_NE(error.find("parse error"), std::string::npos) << error;
}

TEST(FeatureList, EntriesAfterOneOfAnotherSizeAreCheckedButNotKept) {
  // The match ends at the first entry of another size, whatever follows.
  std::string text = R"([{"id": "a", "feature": "0aff"}, {"id": "short", "feature": "00"})";
  for (int i = 0; i < 100000; ++i) text += ",{}";
  std::string error;
  auto list = ReadFeatureList(text + "]", 2, &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].id, "short");
  // What follows is still read: a fault in it makes the list unreadable.
  EXPECT_FALSE(ReadFeatureList(text + R"(,{"id": 7}])", 2, &error));
  EXPECT_NE(error.find("must be an object"), std::string::npos) << error;
  EXPECT_FALSE(ReadFeatureList(text + ",{", 2, &error));
}

TEST(FeatureList, NullAndEmptyGiveNoEntries) {
  for (const char* text : {"null", "[]", " [ ] "}) {
    std::string error;
    auto list = ReadFeatureList(text, 512, &error);
    ASSERT_TRUE(list) << text << ": " << error;
    EXPECT_TRUE(list->empty()) << text;
  }
}

// A null entry or text is an empty one, as a client's serialiser writes
// what it never set: the match then stops at that entry for its length.
TEST(FeatureList, NullEntriesAndTextsAreEmpty) {
  std::string error;
  auto list = ReadFeatureList(R"([{"id": null, "feature": "0aff"}, null, {"id": "c"}])", 2, &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "");
  EXPECT_EQ((*list)[0].feature, (std::vector<uint8_t>{0x0a, 0xff}));
  EXPECT_EQ((*list)[1].id, "");
  EXPECT_TRUE((*list)[1].feature.empty());
  list = ReadFeatureList(R"([{"id": "a", "feature": null}])", 2, &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_TRUE((*list)[0].feature.empty());
}

TEST(FeatureList, RefusesWhatIsNotAListOfEntries) {
  struct Case {
    const char* text;
    const char* reason_part;
  };
  const Case cases[] = {
      {"", "parse error"},
      {"[{\"id\": ", "parse error"},
      {"[{\"id\": \"a\"}] trailing", "parse error"},
      {"{\"id\": \"a\"}", "must be an array"},
      {"\"text\"", "must be an array"},
      {"42", "must be an array"},
      {"[1, 2]", "must be an object"},
      {"[[]]", "must be an object"},
      {"[{\"id\": 7, \"feature\": \"00\"}]", "must be an object"},
      {"[{\"id\": \"a\", \"feature\": [\"00\"]}]", "must be an object"},
      {"[{\"id\": \"a\", \"FEATURE\": {\"x\": 1}}]", "must be an object"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadFeatureList(c.text, 512, &error)) << c.text;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace pelquin::webapi
