#include "webapi/origin_policy.h"

#include <gtest/gtest.h>

namespace pelquin::webapi {
namespace {

net::HttpRequest RequestWith(std::vector<std::pair<std::string, std::string>> headers) {
  net::HttpRequest request;
  request.method = "GET";
  request.target = "/api/ReadMsg";
  request.headers = std::move(headers);
  return request;
}

TEST(OriginPolicyTest, PageOriginOfARequest) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"local program", {}, std::nullopt},
      {"fetch", {{"Origin", "https://His.Example.org"}}, "https://his.example.org"},
      {"jsonp script",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"},
        {"Referer", "https://evil.example:8443/page?x=1"}},
       "https://evil.example:8443"},
      {"script without referrer",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}},
       "null"},
      {"referrer with credentials",
       {{"Sec-Fetch-Site", "same-site"}, {"Referer", "http://user:pw@Sub.example/a"}},
       "http://sub.example"},
      {"same-origin script", {{"Sec-Fetch-Site", "same-origin"}, {"Referer", "http://x/"}},
       std::nullopt},
      {"navigation",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Referer", "http://x/"}},
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PageOrigin(RequestWith(c.headers)), c.origin) << c.name;
}

TEST(OriginPolicyTest, AdmitsListedPagesAndLocalProgramsOnly) {
  const OriginPolicy off;
  const OriginPolicy on({" https://his.example.org/", "http://localhost:8080"});
  const net::HttpRequest listed = RequestWith({{"Origin", "https://his.example.org"}});
  const net::HttpRequest other = RequestWith({{"Origin", "https://his.example.org.evil.example"}});
  const net::HttpRequest local = RequestWith({});
  const net::HttpRequest script = RequestWith(
      {{"Sec-Fetch-Site", "cross-site"}, {"Referer", "https://evil.example/"}});
  EXPECT_FALSE(off.enabled());
  for (const net::HttpRequest* request : {&listed, &other, &local, &script}) {
    EXPECT_TRUE(off.Admits(*request));
  }
  EXPECT_TRUE(on.Admits(listed));
  EXPECT_TRUE(on.Admits(local));
  EXPECT_FALSE(on.Admits(other));
  EXPECT_FALSE(on.Admits(script));
}

TEST(OriginPolicyTest, AnswersEchoTheListedOriginInPlaceOfAnyone) {
  const OriginPolicy on({"https://his.example.org"});
  net::HttpAnswer answer;
  answer.SetHeader("Access-Control-Allow-Origin", "*");
  on.ApplyTo(RequestWith({{"Origin", "https://his.example.org"}}), &answer);
  EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{
                                {"Access-Control-Allow-Origin", "https://his.example.org"},
                                {"Vary", "Origin"}}));
  net::HttpAnswer local;
  local.SetHeader("Access-Control-Allow-Origin", "*");
  on.ApplyTo(RequestWith({}), &local);
  EXPECT_EQ(local.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Vary", "Origin"}}));
  net::HttpAnswer untouched;
  untouched.SetHeader("Access-Control-Allow-Origin", "*");
  OriginPolicy().ApplyTo(RequestWith({{"Origin", "https://a.example"}}), &untouched);
  EXPECT_EQ(untouched.headers.size(), 1u);
}

}  // namespace
}  // namespace pelquin::webapi
