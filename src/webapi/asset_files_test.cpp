/*
 * Runs ServeAssetFolder against a real temporary folder holding two files with awkward names and a
 * site folder with an index. The single test checks the listing, the index, the redirect, a plain
 * file and the refusals over that same tree, so adding a file at its root also changes the
 * expected listing.
 */
#include "webapi/asset_files.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "support/answer_body.h"

namespace pelquin::webapi {
namespace {

net::HttpRequest Get(const std::string& target) {
  net::HttpRequest request;
  request.method = "GET";
  request.target = target;
  return request;
}

TEST(AssetFilesTest, ListsAFolderWithoutIndexAndServesOneWithIt) {
  platform::Env* env = platform::Env::Default();
  std::string root;
  ASSERT_TRUE(env->MakeTempFolder("asset", &root).ok());
  ASSERT_TRUE(env->CreateFolders(env->JoinPath(root, "site")).ok());
  // The name holds characters that need escaping in HTML and in links, so the two forms differ in
  // the expected listing. It is written before a?.js but expected after it, which shows the
  // sorting.
  ASSERT_TRUE(
      env->WriteFile(env->JoinPath(root, "b&<x>.txt"), "text", platform::FileAccess::kEveryone)
          .ok());
  ASSERT_TRUE(
      env->WriteFile(env->JoinPath(root, "a?.js"), "js", platform::FileAccess::kEveryone).ok());
  ASSERT_TRUE(env->WriteFile(env->JoinPath(root, "site/index.html"), "<p>home</p>",
                             platform::FileAccess::kEveryone)
                  .ok());

  net::HttpAnswer listing = ServeAssetFolder(root, Get("/"));
  EXPECT_EQ(listing.status, 200);
  EXPECT_EQ(listing.body,
            "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
            "<a href=\"a%3F.js\">a?.js</a>\n"
            "<a href=\"b%26%3Cx%3E.txt\">b&amp;&lt;x&gt;.txt</a>\n"
            "<a href=\"site/\">site/</a>\n</pre>\n");
  std::string policy;
  for (const auto& [name, value] : listing.headers) {
    if (name == "Content-Security-Policy") policy = value;
  }
  EXPECT_EQ(policy, kAssetListingPolicy);

  EXPECT_EQ(testing::AnswerBody(ServeAssetFolder(root, Get("/site/"))), "<p>home</p>");
  net::HttpAnswer redirect = ServeAssetFolder(root, Get("/site"));
  EXPECT_EQ(redirect.status, 301);
  bool located = false;
  for (const auto& [name, value] : redirect.headers) located |= name == "Location" && value == "site/";
  EXPECT_TRUE(located);
  // The link from the listing has to lead back to a?.js; a bare ? would start a query instead.
  EXPECT_EQ(testing::AnswerBody(ServeAssetFolder(root, Get("/a%3F.js"))), "js");
  EXPECT_EQ(ServeAssetFolder(root, Get("/nothing")).status, 404);
  // A path that climbs with ".." has to answer like a missing name, although root itself exists.
  EXPECT_EQ(ServeAssetFolder(root, Get("/../" + root)).status, 404);
  // The same path succeeds with GET, so the 405 comes from the method alone.
  net::HttpRequest post = Get("/a%3F.js");
  post.method = "POST";
  EXPECT_EQ(ServeAssetFolder(root, post).status, 405);
}

}  // namespace
}  // namespace pelquin::webapi
