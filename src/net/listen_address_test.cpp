/*
 * Table tests for splitting a listen address and for parsing its port, covering both the result
 * and what the outputs hold after a failure.
 */
#include "net/listen_address.h"

#include <gtest/gtest.h>

namespace pelquin::net {
namespace {

TEST(ListenAddress, SplitsHostAndPort) {
  struct Case {
    const char* address;
    bool ok;
    const char* host;
    const char* port;
  };
  for (const Case& c : {
           Case{"localhost:8989", true, "localhost", "8989"},
           Case{":8989", true, "", "8989"},
           Case{"localhost:", false, "localhost", ""},
           Case{":", false, "", ""},
           Case{"8989", false, "", ""},
           Case{"", false, "", ""},
       }) {
    // Starts with stale text to show that the split resets both fields even when it fails, as for
    // "8989" with no colon.
    ListenAddress address{"stale", "stale"};
    // Fresh for each case, because a successful split leaves the error string untouched.
    std::string error;
    EXPECT_EQ(SplitListenAddress(c.address, &address, &error), c.ok) << c.address;
    EXPECT_EQ(address.host, c.host) << c.address;
    EXPECT_EQ(address.port, c.port) << c.address;
    EXPECT_EQ(error.empty(), c.ok) << c.address;
  }
  std::string error;
  ListenAddress address;
  SplitListenAddress("localhost:", &address, &error);
  EXPECT_NE(error.find("missing port"), std::string::npos) << error;
}

TEST(ListenAddress, PortNumbers) {
  struct Case {
    const char* port;
    bool ok;
    unsigned short number;
  };
  // "080" passes since leading zeros add nothing; "65536" and "99999999999" are both refused at
  // their fifth digit, when the running value first exceeds 65535.
  for (const Case& c : {Case{"8989", true, 8989}, Case{"0", true, 0}, Case{"65535", true, 65535},
                        Case{"65536", false, 0}, Case{"", false, 0}, Case{"80a", false, 0},
                        Case{"-1", false, 0}, Case{" 80", false, 0},
                        Case{"080", true, 80}, Case{"99999999999", false, 0}}) {
    unsigned short number = 0;
    EXPECT_EQ(ParsePortNumber(c.port, &number), c.ok) << c.port;
    // The number is written only on success, so a refused port has none to compare.
    if (c.ok) {
      EXPECT_EQ(number, c.number) << c.port;
    }
  }
}

}  // namespace
}  // namespace pelquin::net
