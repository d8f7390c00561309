/*
 * Exercises the multipart parser from the outside in: first the boundary taken from a content
 * type, then whole bodies split into parts, then malformed bodies, quoting and the size bounds.
 * Bodies are written out byte for byte, or built by OnePart where only the disposition matters.
 * The limit tests pair an input exactly at a bound with one just past it, so a shift by one in
 * either direction fails.
 */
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
  // 71 characters is one more than the longest boundary accepted.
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
  // The body does not begin with the delimiter, so the parser looks for it after a line break and
  // skips the preamble. It returns at "--XyZ--" and never reads the epilogue.
  auto parts = ParseMultipartForm(body, "XyZ");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].name, "FpFeature");
  EXPECT_EQ((*parts)[0].data, "0a0b");
  EXPECT_EQ((*parts)[1].name, "image");
  EXPECT_EQ((*parts)[1].filename, "me \"1\".jpg");
  EXPECT_EQ((*parts)[1].content_type, "image/jpeg");
  // "\r\n--X" inside the data does not end the part, since only a line break followed by the full
  // "--XyZ" does.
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
  // The closing "--" is looked for before any part is read, so the result is present but holds an
  // empty list.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Wraps one disposition and its data in a complete body with boundary "b". Nothing is escaped, so
// a test can pass broken quoting or stray semicolons as they are.
std::string OnePart(const std::string& disposition, const std::string& data = "v") {
  return "--b\r\nContent-Disposition: " + disposition + "\r\n\r\n" + data + "\r\n--b--\r\n";
}

TEST(MultipartForm, QuotedValuesKeepTheirSemicolonsAndEquals) {
  // What a page's FormData sends for a field named so: read once, the
  // quotes respected, however many semicolons the name holds.
  const std::string name = "a" + std::string(6000, ';') + "=";
  // The 6000 semicolons sit inside quotes and so take one of the 16 parameter slots, while the
  // header block stays below 8192 bytes.
  auto parts = ParseMultipartForm(OnePart("form-data; name=\"" + name + "\""), "b");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].name, name);
  EXPECT_EQ((*parts)[0].filename, "");

  // The empty slot and the valueless "junk" are skipped, "tail" after the closing quote is
  // dropped, and the "name=y" inside the quoted filename is not taken for a parameter.
  parts = ParseMultipartForm(
      OnePart("form-data ;; filename=\"x;name=y\" ; junk; NAME = \"n\"tail; name=\"later\""), "b");
  ASSERT_TRUE(parts);
  EXPECT_EQ((*parts)[0].name, "n");  // the first name counts
  EXPECT_EQ((*parts)[0].filename, "x;name=y");
}

TEST(MultipartForm, HeaderLengthParameterCountAndPartCountAreBounded) {
  // A header block of exactly the bound is read; one byte more is no form.
  const std::string disposition = "form-data; name=\"x\"; filename=\"";
  // The bytes around the filename: 21 for the header name, colon and space, 31 for the disposition
  // text and 1 for the closing quote. That makes 53, which leaves 8139 for the filename.
  const size_t fixed = std::string("Content-Disposition: ").size() + disposition.size() + 1;
  const std::string fits(kPartHeaderLimit - fixed, 'f');
  EXPECT_TRUE(ParseMultipartForm(OnePart(disposition + fits + "\""), "b"));
  EXPECT_FALSE(ParseMultipartForm(OnePart(disposition + fits + "f\""), "b"));
  // Two megabytes of semicolons in a name: refused at the bound, at once.
  EXPECT_FALSE(ParseMultipartForm(
      OnePart("form-data; name=\"a" + std::string(2 << 20, ';') + "=\""), "b"));

  std::string parameters = "form-data; name=x";
  // Starts at 1 because "name=x" already fills the first slot, so the loop ends with exactly 16.
  for (size_t i = 1; i < kHeaderParameterLimit; ++i) parameters += "; p" + std::to_string(i) + "=1";
  EXPECT_TRUE(ParseMultipartForm(OnePart(parameters), "b"));
  EXPECT_FALSE(ParseMultipartForm(OnePart(parameters + "; one=more"), "b"));
  EXPECT_FALSE(ParseMultipartForm(OnePart(parameters + ";"), "b"));  // empty ones count too

  std::string many;
  for (size_t i = 0; i < kFormPartLimit; ++i) {
    many += "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n";
  }
  // The closing delimiter is recognised before the part count is checked, so 1000 parts still pass
  // and only the start of another is refused.
  auto parts = ParseMultipartForm(many + "--b--", "b");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->size(), kFormPartLimit);
  EXPECT_FALSE(ParseMultipartForm(many + "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n\r\n--b--", "b"));
}

}  // namespace
}  // namespace pelquin::net
