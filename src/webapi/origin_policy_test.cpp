/*
 * Table-driven GoogleTest checks of how a request's headers decide which web page sent it and
 * whether that page may use the service. Requests are built in memory, so no server or browser is
 * involved. The first test pins the header precedence of PageOrigin. The next two build on it:
 * Admits compares that origin with the configured list and the service's ports, and AdmitsPageFile
 * looks for a top-level navigation before it falls back to Admits. The last test covers the answer
 * headers, which ApplyTo sets without asking again whether the request was admitted.
 */
#include "webapi/origin_policy.h"

#include <gtest/gtest.h>

namespace pelquin::webapi {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Neither PageOrigin nor the top-level page check looks at the method or target. Which rule
// applies depends on the method a test calls, Admits or AdmitsPageFile, not on the path given
// here.
net::HttpRequest RequestWith(Headers headers, std::string target = "/api/ReadMsg") {
  net::HttpRequest request;
  request.method = "GET";
  request.target = std::move(target);
  request.headers = std::move(headers);
  return request;
}

// In the order HTTP, HTTPS, push channel, as the cases below bear out: 8989 is admitted over http
// but not over https, 9199 over https, and 5000 is refused as a page.
const ServicePorts kPorts{"8989", "9199", "5000"};

TEST(OriginPolicyTest, PageOriginOfARequest) {
  struct Case {
    const char* name;
    Headers headers;
    std::optional<std::string> origin;
  };
  // nullopt and "null" are opposites for the policy: nullopt means no page sent the request, which
  // Admits lets through, while "null" is a page of unknown origin, refused unless listed. In the
  // jsonp row the Referer is cut at the first '/' after "://", so port 8443 stays and the path and
  // query go. The posted form shows that Origin wins over Referer.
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
      // Frames and followed links of another site drive the devices as well
      // as any fetch does.
      {"frame of another site",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "iframe"}, {"Referer", "https://evil.example/x"}},
       "https://evil.example"},
      {"link followed from another site",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "document"}},
       "null"},
      {"form posted from another site",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
        {"Origin", "https://evil.example"}, {"Referer", "https://other.example/"}},
       "https://evil.example"},
      {"same-origin load", {{"Sec-Fetch-Site", "same-origin"}, {"Referer", "http://x/"}},
       std::nullopt},
      {"same-origin module script",
       {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://localhost:8989"}},
       "http://localhost:8989"},
      {"address bar", {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}}, std::nullopt},
      {"browser without fetch metadata", {{"Referer", "https://evil.example/p"}},
       "https://evil.example"},
  };
  // The row's name is printed on failure, since the rows share this one assertion.
  for (const Case& c : cases) EXPECT_EQ(PageOrigin(RequestWith(c.headers)), c.origin) << c.name;
}

TEST(OriginPolicyTest, AdmitsListedPagesOwnPagesAndLocalProgramsOnly) {
  const OriginPolicy off;
  const OriginPolicy on({" https://his.example.org/", "http://localhost:8080"}, kPorts);
  EXPECT_FALSE(off.enabled());
  EXPECT_TRUE(on.enabled());
  struct Case {
    const char* name;
    Headers headers;
    bool admitted;
  };
  // Listed origins are compared as whole strings, so the look-alike with a longer host name fails.
  // The row whose Host names port 9199 while the page is on 8989 shows that only the address of
  // the Host header has to agree with the page's.
  const Case cases[] = {
      {"listed page", {{"Origin", "https://his.example.org"}}, true},
      {"local program", {}, true},
      {"look-alike", {{"Origin", "https://his.example.org.evil.example"}}, false},
      {"script of another site",
       {{"Sec-Fetch-Site", "cross-site"}, {"Referer", "https://evil.example/"}}, false},
      {"frame of another site",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "iframe"}, {"Referer", "https://evil.example/"}},
       false},
      {"frame of a listed page",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
        {"Referer", "https://his.example.org/desk"}},
       true},
      {"sandboxed page", {{"Origin", "null"}}, false},
      {"own HTTP page", {{"Origin", "http://localhost:8989"}}, true},
      {"own HTTP page by address", {{"Origin", "http://127.0.0.1:8989"}}, true},
      {"own HTTPS page", {{"Origin", "https://[::1]:9199"}}, true},
      {"own page by the address asked",
       {{"Origin", "http://192.168.7.20:8989"}, {"Host", "192.168.7.20:9199"}}, true},
      {"other machine's page on the same port",
       {{"Origin", "http://192.168.7.21:8989"}, {"Host", "192.168.7.20:8989"}}, false},
      // Any site can point its own name at this machine.
      {"own port under a site's name",
       {{"Origin", "http://evil.example:8989"}, {"Host", "evil.example:8989"}}, false},
      {"other port of this machine", {{"Origin", "http://localhost:8990"}}, false},
      {"HTTP port over HTTPS", {{"Origin", "https://localhost:8989"}}, false},
      {"push port as a page", {{"Origin", "http://localhost:5000"}}, false},
      {"old browser on the own page", {{"Referer", "http://localhost:8989/"}}, true},
  };
  for (const Case& c : cases) {
    // An empty list makes Admits return true before it reads a header, so even the rows refused
    // below pass here.
    EXPECT_TRUE(off.Admits(RequestWith(c.headers))) << c.name;
    EXPECT_EQ(on.Admits(RequestWith(c.headers)), c.admitted) << c.name;
  }
  // Default ports, as browsers leave them out.
  const OriginPolicy on_default_ports({"https://his.example.org"}, {"80", "443", "5000"});
  EXPECT_TRUE(on_default_ports.Admits(RequestWith({{"Origin", "http://localhost"}})));
  EXPECT_TRUE(on_default_ports.Admits(RequestWith({{"Origin", "https://localhost"}})));
  EXPECT_FALSE(OriginPolicy({"https://his.example.org"}, {"", "", ""})
                   .Admits(RequestWith({{"Origin", "http://localhost"}})));
}

TEST(OriginPolicyTest, PageFilesOpenAsTheTopLevelPageFromAnywhere) {
  const OriginPolicy on({"https://his.example.org"}, kPorts);
  struct Case {
    const char* name;
    Headers headers;
    bool admitted;
  };
  // The old browser sends no Sec-Fetch-Site, so the lack of an Origin header alone makes its load
  // a top-level page, whatever the Referer says. The frame does navigate, but its destination
  // "iframe" sends it on to Admits, which finds an unlisted origin. The module script is no
  // navigation either and passes as the service's own page.
  const Case cases[] = {
      {"link from another site",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "document"}, {"Referer", "https://evil.example/"}},
       true},
      {"old browser following a link", {{"Referer", "https://evil.example/"}}, true},
      {"frame of another site",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "iframe"}, {"Referer", "https://evil.example/"}},
       false},
      {"script of another site",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"},
        {"Sec-Fetch-Dest", "script"}, {"Referer", "https://evil.example/"}},
       false},
      {"own module script",
       {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"},
        {"Origin", "http://127.0.0.1:8989"}},
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(on.AdmitsPageFile(RequestWith(c.headers, "/static/demo.js")), c.admitted) << c.name;
  }
  // The API takes no such link.
  EXPECT_FALSE(on.Admits(RequestWith(cases[0].headers)));
}

TEST(OriginPolicyTest, AnswersEchoTheListedOriginInPlaceOfAnyone) {
  const OriginPolicy on({"https://his.example.org"}, kPorts);
  net::HttpAnswer answer;
  answer.SetHeader("Access-Control-Allow-Origin", "*");
  on.ApplyTo(RequestWith({{"Origin", "https://his.example.org"}}), &answer);
  // Comparing the whole list shows that the handler's "*" was replaced, not joined by a second
  // header of that name.
  EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{
                                {"Access-Control-Allow-Origin", "https://his.example.org"},
                                {"Vary", "Origin"}}));
  net::HttpAnswer local;
  local.SetHeader("Access-Control-Allow-Origin", "*");
  // Without an Origin header there is nothing to echo, so the "*" is dropped and only Vary
  // remains; it tells caches that the answer depends on the Origin header.
  on.ApplyTo(RequestWith({}), &local);
  EXPECT_EQ(local.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Vary", "Origin"}}));
  net::HttpAnswer untouched;
  untouched.SetHeader("Access-Control-Allow-Origin", "*");
  // With the policy off, ApplyTo returns before it touches the answer, so the handler's single
  // header is still there.
  OriginPolicy().ApplyTo(RequestWith({{"Origin", "https://a.example"}}), &untouched);
  EXPECT_EQ(untouched.headers.size(), 1u);
}

}  // namespace
}  // namespace pelquin::webapi
