/*
 * Runs the Host and Origin checks through tables of header values, each with the verdict expected
 * for a given bound host or listening port. The two checks are plain functions, so no server is
 * started. allowed_host_of brings a configured host into the bare, lower-case form that the Host
 * table uses as its second column.
 */
#include "http/guards.h"

#include <gtest/gtest.h>

namespace quarrowind {
namespace {

TEST(HostGuard, AcceptsLoopbackNamesOnly) {
  struct Case {
    std::optional<std::string_view> host;
    std::string_view allowed;
    bool pass;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1:8765", "127.0.0.1", true},
      {"LOCALHOST", "127.0.0.1", true},
      {"localhost.", "127.0.0.1", true},
      {"localhost..:1", "127.0.0.1", true},
      {"[::1]:8765", "127.0.0.1", true},
      {"[::1]", "127.0.0.1", true},
      {"user@localhost:1", "127.0.0.1", true},
      {"localhost/path", "127.0.0.1", true},
      {"0.0.0.0:8765", "0.0.0.0", true},
      {"0.0.0.0:8765", "127.0.0.1", false},
      {"[fe80::1]:80", "fe80::1", true},
      {std::nullopt, "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {"", "", false},  // a server bound to "" still wants a host name
      {"evil.example", "127.0.0.1", false},
      {"localhost.evil.example", "127.0.0.1", false},
      {"127.0.0.2", "127.0.0.1", false},
      {"[::1", "127.0.0.1", false},
      {"::1]", "127.0.0.1", false},
      {"::1", "127.0.0.1", false},  // without brackets the host ends at the first colon
      {"evil@", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_host(c.host, c.allowed), c.pass) << c.host.value_or("(none)") << " / " << c.allowed;
  }
}

// The server below listens on 127.0.0.1:8765; another local server's page
// (a development server on localhost:3000, say) must not post to it.
TEST(OriginGuard, AcceptsMissingOrLocalHttpOriginsOnTheListeningPort) {
  struct Case {
    std::optional<std::string_view> origin;
    int listening_port;
    bool pass;
  };
  const Case cases[] = {
      {std::nullopt, 8765, true},
      {"", 8765, true},
      {"http://localhost:8765", 8765, true},
      {"HTTP://LOCALHOST:8765", 8765, true},
      {"https://127.0.0.1:8765", 8765, true},
      {"http://[::1]:8765", 8765, true},
      {"http://localhost.:8765", 8765, true},
      {"http://localhost:08765", 8765, true},
      {"http://localhost:3000", 8765, false},
      {"http://localhost:9999", 8765, false},
      {"http://localhost:1", 8765, false},
      {"http://localhost", 8765, false},
      {"http://localhost:", 8765, false},
      {"http://localhost:87650", 8765, false},
      {"http://localhost:8765x", 8765, false},
      {"http://localhost:+8765", 8765, false},
      {"http://localhost:99999999999999999999", 8765, false},
      // A written port or the scheme's default.
      {"http://localhost", 80, true},
      {"http://localhost:", 80, true},
      {"http://localhost:80", 80, true},
      {"https://localhost", 443, true},
      {"https://localhost:443", 443, true},
      {"https://localhost", 80, false},
      {"http://localhost", 443, false},
      // Hosts and schemes that never pass, whatever the port.
      {"null", 8765, false},
      {"ftp://localhost:8765", 8765, false},
      {"http://evil.example:8765", 8765, false},
      {"http://localhost.evil.example:8765", 8765, false},
      {"http://[::1:8765", 8765, false},
      {"http:localhost:8765", 8765, false},
      {"localhost:8765", 8765, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_origin(c.origin, "127.0.0.1", c.listening_port), c.pass)
        << c.origin.value_or("(none)") << " on port " << c.listening_port;
  }
}

TEST(AllowedHost, StripsBracketsAndCase) {
  EXPECT_EQ(allowed_host_of("[::1]"), "::1");
  EXPECT_EQ(allowed_host_of("LocalHost"), "localhost");
  // All brackets are stripped, not just one pair, which leaves nothing here.
  EXPECT_EQ(allowed_host_of("[[]]"), "");
}

}  // namespace
}  // namespace quarrowind
