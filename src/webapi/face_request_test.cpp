/*
 * Feeds JSON and XML bodies to FaceRequestFromDocument and compares the photo text it returns, or
 * its refusal, with a table. Beside ordinary requests the rows cover repeated keys, letter case,
 * nulls, very deep nesting and floods of tiny elements, so they pin down both how the photo is
 * chosen and how much parsing a body may cause.
 */
#include "webapi/face_request.h"

#include <gtest/gtest.h>

namespace pelquin::webapi {
namespace {

TEST(FaceRequest, JsonBodiesGiveTheTopLevelImageText) {
  struct Case {
    std::string body;
    std::optional<std::string> image;  // nothing: the body is refused
  };
  // With a repeated key the last value decides even when it is unusable: "text" followed by 5 is
  // refused and does not fall back to "text".
  const Case cases[] = {
      {R"({"image": "aGk="})", "aGk="},
      {R"({"x": {"image": "inner"}, "image": "outer", "y": [[{"image": 1}]]})", "outer"},
      {R"({"other": 1})", ""},
      {R"({"image": "first", "image": "last"})", "last"},
      {R"({"image": "text", "image": 5})", std::nullopt},
      {R"({"image": 5})", std::nullopt},
      {R"({"image": {"image": "x"}})", std::nullopt},
      // Keys in any letter case, as C# and Java classes serialise them; null
      // is an empty photo.
      {R"({"Image": "aGk="})", "aGk="},
      {R"({"IMAGE": "x", "other": 2})", "x"},
      {R"({"image": null})", ""},
      {R"({"Image": "x", "image": null})", ""},
      {"null", ""},
      {R"(["image"])", std::nullopt},
      {R"("image")", std::nullopt},
      {R"({"image": "x"} trailing)", std::nullopt},
      {R"({"image": "x")", std::nullopt},
      // Deep nesting is stepped over, not built.
      {"{\"deep\": " + std::string(1 << 20, '[') + std::string(1 << 20, ']') + ", \"image\": \"d\"}",
       "d"},
      {std::string(1 << 20, '[') + std::string(1 << 20, ']'), std::nullopt},
  };
  for (const Case& c : cases) {
    // The charset suffix checks that the content type is matched by its beginning only.
    auto request = FaceRequestFromDocument("application/json; charset=utf-8", c.body);
    // Must stop the test on a mismatch, because the lines below dereference both optionals. The
    // message is cut to 80 characters since the nested rows are over 2 MiB long.
    ASSERT_EQ(request.has_value(), c.image.has_value()) << c.body.substr(0, 80);
    if (request) {
      EXPECT_EQ(request->Img, *c.image) << c.body.substr(0, 80);
    }
  }
}

TEST(FaceRequest, XmlBodiesGiveTheRootsImageElement) {
  struct Case {
    std::string body;
    std::optional<std::string> image;
  };
  std::string many;
  // At four characters each this is only 800,000 bytes of text, but the parser needs a node for
  // every element, and together they pass its 1 MiB allowance. The image standing first does not
  // help, as the whole document is parsed before the search for it.
  for (int i = 0; i < 200000; ++i) many += "<a/>";
  const Case cases[] = {
      {"<FaceMatchReq><image>aGk=</image></FaceMatchReq>", "aGk="},
      {"<?xml version=\"1.0\"?><r a=\"1\"><!-- c --><image>x&amp;y</image><image>2</image></r>",
       "x&y"},
      {"<r><image><![CDATA[cdata]]></image></r>", "cdata"},
      {"<r><other>1</other></r>", ""},
      {"<r><image/></r>", ""},
      {"<FaceMatchReq><Image>aGk=</Image></FaceMatchReq>", "aGk="},
      {"<a><image>", std::nullopt},
      {"not xml", std::nullopt},
      // Hundreds of thousands of elements exceed what the parser may take.
      {"<r><image>x</image>" + many + "</r>", std::nullopt},
      {many, std::nullopt},
  };
  for (const Case& c : cases) {
    auto request = FaceRequestFromDocument("application/xml", c.body);
    ASSERT_EQ(request.has_value(), c.image.has_value()) << c.body.substr(0, 80);
    if (request) {
      EXPECT_EQ(request->Img, *c.image) << c.body.substr(0, 80);
    }
  }
  // A large photo in a small document is read whole.
  const std::string photo(8 << 20, 'Q');
  // The photo is eight times the node allowance, yet it is accepted: parsing happens in place, so
  // text is not charged to the allowance, only nodes are.
  auto large = FaceRequestFromDocument("application/xml", "<r><image>" + photo + "</image></r>");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->Img, photo);
}

// An empty body is refused under a known type, and a well-formed JSON body under an unknown one,
// as the content is never used to guess the format.
TEST(FaceRequest, OtherTypesAndEmptyBodiesAreRefused) {
  EXPECT_FALSE(FaceRequestFromDocument("application/json", ""));
  EXPECT_FALSE(FaceRequestFromDocument("text/plain", R"({"image": "x"})"));
}

}  // namespace
}  // namespace pelquin::webapi
