#include "webapi/feature_list.h"

#include <gtest/gtest.h>

namespace pelquin::webapi {
namespace {

TEST(FeatureList, ReadsEntriesWithKeysInAnyCaseAndSkipsOthers) {
  std::string error;
  auto list = ReadFeatureList(
      R"([{"id": "a", "feature": "0aff", "note": {"deep": [1, {"id": "x"}]}},
          {"ID": "b", "Feature": "123", "extra": [true, null]},
          {"feature": ""}])",
      &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, "a");
  EXPECT_EQ((*list)[0].feature, (std::vector<uint8_t>{0x0a, 0xff}));
  EXPECT_EQ((*list)[1].id, "b");
  EXPECT_EQ((*list)[1].feature, (std::vector<uint8_t>{0x12}));  // an odd last digit is dropped
  EXPECT_EQ((*list)[2].id, "");
  EXPECT_TRUE((*list)[2].feature.empty());
}

TEST(FeatureList, NullAndEmptyGiveNoEntries) {
  for (const char* text : {"null", "[]", " [ ] "}) {
    std::string error;
    auto list = ReadFeatureList(text, &error);
    ASSERT_TRUE(list) << text << ": " << error;
    EXPECT_TRUE(list->empty()) << text;
  }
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
    EXPECT_FALSE(ReadFeatureList(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace pelquin::webapi
