#include "net/multipart_form.h"

#include <gtest/gtest.h>

namespace pelquin::net {
namespace {

TEST(MultipartForm, BoundaryOnlyFromFormDataTypes) {
  EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=abc"), "abc");
  EXPECT_EQ(MultipartBoundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b\""), "a b");
  EXPECT_EQ(MultipartBoundary("multipart/form-data"), std::nullopt);
  EXPECT_EQ(MultipartBoundary("multipart/mixed; boundary=abc"), std::nullopt);
  EXPECT_EQ(MultipartBoundary("application/x-www-form-urlencoded"), std::nullopt);
  EXPECT_EQ(MultipartBoundary("multipart/form-data; boundary=" + std::string(71, 'x')),
            std::nullopt);
}

TEST(MultipartForm, PartsInOrderWithTheirNamesFilesAndBytes) {
  const std::string body =
      "preamble\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"FpFeature\"\r\n\r\n"
      "0a0b\r\n"
      "--XyZ\r\n"
      "content-disposition: form-data; name=\"image\"; filename=\"me \\\"1\\\".jpg\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n"
      "\xff\xd8\r\n--X not the end\xff\xd9\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=empty\r\n\r\n"
      "\r\n"
      "--XyZ--\r\nepilogue";
  auto parts = ParseMultipartForm(body, "XyZ");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].name, "FpFeature");
  EXPECT_EQ((*parts)[0].data, "0a0b");
  EXPECT_EQ((*parts)[1].name, "image");
  EXPECT_EQ((*parts)[1].filename, "me \"1\".jpg");
  EXPECT_EQ((*parts)[1].content_type, "image/jpeg");
  EXPECT_EQ((*parts)[1].data, "\xff\xd8\r\n--X not the end\xff\xd9");
  EXPECT_EQ((*parts)[2].name, "empty");
  EXPECT_EQ((*parts)[2].data, "");
}

TEST(MultipartForm, RefusesIncompleteOrUnnamedBodies) {
  const char* bodies[] = {
      "",
      "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nvalue",  // no closing delimiter
      "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nvalue\r\n--c--",
      "--b\r\nContent-Type: text/plain\r\n\r\nvalue\r\n--b--",              // no name
      "--b\r\nContent-Disposition: attachment; name=\"x\"\r\n\r\nv\r\n--b--",
      "--b\r\nContent-Disposition: form-data; name=\"x\r\n\r\nv\r\n--b--",  // open quotes
      "--b\r\nno colon here\r\n\r\nv\r\n--b--",
      "--bjunk\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nv\r\n--b--",
  };
  for (const char* body : bodies) EXPECT_FALSE(ParseMultipartForm(body, "b")) << body;
  // No parts at all is a valid, empty form.
  auto empty = ParseMultipartForm("--b--\r\n", "b");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace pelquin::net
