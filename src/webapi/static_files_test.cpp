/*
 * Table-driven checks of the pure helpers behind file serving and of the HTTP date functions, with
 * no server started and no file opened. Each table pairs an input with its exact result, and
 * std::nullopt stands for an input that is refused. The loops print the input on failure, so one
 * bad row is told from the others.
 */
#include "webapi/static_files.h"

#include <gtest/gtest.h>

#include "net/http_date.h"

namespace pelquin::webapi {
namespace {

// A ".." with nothing above it is dropped, not refused, so "/../../etc/passwd" ends as
// "etc/passwd" below the folder. Escapes are decoded before the path is split: "/..%2f..%2fx" is
// first "../../x" and then "x".
TEST(StaticFiles, CleanedPathsNeverLeaveTheFolder) {
  struct Case {
    const char* path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/app.js", "app.js"},
      {"", ""},
      {"/", ""},
      {"/css/./site.css", "css/site.css"},
      {"/a/../b.txt", "b.txt"},
      {"/../../etc/passwd", "etc/passwd"},
      {"/%2e%2e/%2e%2e/x", "x"},
      {"/..%2f..%2fx", "x"},
      {"//double//slash", "double/slash"},
      {"/a%00b", std::nullopt},     // NUL inside a name
      {"/..\\..\\x", std::nullopt},  // a Windows separator
      {"/%zz", std::nullopt},        // an escape that does not decode
      {"/%", std::nullopt},
      {"/with%20blank.txt", "with blank.txt"},
      {"/a+b", "a+b"},  // "+" is a plus in a path
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanRelativePath(c.path), c.expected) << c.path;
  }
}

// The extension is matched without regard to case, and a name without one falls back to plain
// bytes.
TEST(StaticFiles, ContentTypesByExtension) {
  EXPECT_EQ(ContentTypeFor("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("APP.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("logo.png"), "image/png");
  EXPECT_EQ(ContentTypeFor("no-extension"), "application/octet-stream");
}

TEST(StaticFiles, IfNoneMatchComparesTagsWeakly) {
  // The tag is both numbers in lowercase hexadecimal, quoted: 6296 is 0x1898, hence
  // "5f5e100-1898".
  const std::string tag = EntityTag(0x5f5e100, 6296);
  EXPECT_EQ(tag, "\"5f5e100-1898\"");
  EXPECT_NE(EntityTag(0x5f5e100, 6297), tag);  // same second, other size
  struct Case {
    std::string header;
    bool holds;
  };
  const Case cases[] = {
      {tag, true},
      {"W/" + tag, true},
      {"\"other\", " + tag, true},
      {" \"other\" ,\t" + tag + " ", true},
      {"*", true},
      {"\"other\"", false},
      {"5f5e100-1898", false},  // unquoted is another tag
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IfNoneMatchHolds(c.header, tag), c.holds) << c.header;
}

TEST(HttpDate, FormatsImfFixdateAndParsesAllThreeForms) {
  EXPECT_EQ(net::FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(net::FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(net::FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  // The two-digit years of the RFC 850 form need a century: 94 is 1994 and 00 is 2000. Text left
  // over after a valid date makes the whole date invalid.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},   // IMF-fixdate
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},  // RFC 850
      {"Sun Nov  6 08:49:37 1994", 784111777},        // asctime
      {"Tuesday, 29-Feb-00 00:00:00 GMT", 951782400},
      {"garbage", std::nullopt},
      {"", std::nullopt},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT and more", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(net::ParseHttpDate(text), seconds) << text;
}

}  // namespace
}  // namespace pelquin::webapi
