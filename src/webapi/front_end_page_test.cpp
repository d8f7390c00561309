#include "webapi/front_end_page.h"

#include <gtest/gtest.h>

namespace pelquin::webapi {
namespace {

TEST(FrontEndPageTest, ConnectionsGoToThePagesOwnOriginAndItsHostsPushChannel) {
  const ServicePorts ports{"8989", "9199", "5000"};
  const struct {
    const char* host;
    const char* connect;
  } cases[] = {
      {"127.0.0.1:8989", "connect-src 'self' http://127.0.0.1:5000 ws://127.0.0.1:5000;"},
      {"localhost:9199", "connect-src 'self' http://localhost:5000 ws://localhost:5000;"},
      {"192.168.7.20:8989", "connect-src 'self' http://192.168.7.20:5000 ws://192.168.7.20:5000;"},
      // What a source cannot name, or a header that would add sources of its own.
      {"[::1]:8989", "connect-src 'self';"},
      {"a.example; script-src *", "connect-src 'self';"},
      {"", "connect-src 'self';"},
  };
  for (const auto& c : cases) {
    const std::string policy = FrontEndContentSecurityPolicy(ports, c.host);
    EXPECT_NE(policy.find(c.connect), std::string::npos) << c.host << ": " << policy;
    EXPECT_EQ(policy.find('*'), std::string::npos) << c.host << ": " << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
  // Without a push channel, the page's own origin only.
  EXPECT_NE(FrontEndContentSecurityPolicy({"8989", "9199", ""}, "localhost:8989")
                .find("connect-src 'self';"),
            std::string::npos);
}

}  // namespace
}  // namespace pelquin::webapi
