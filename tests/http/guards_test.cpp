/*
 * Table-driven tests pin which Host and Origin header values the server accepts and how its own
 * bound address is normalised for that comparison. A row holds a header value, with nullopt for a
 * header that was not sent, and the expected verdict. The loops use EXPECT, so one failing row
 * does not hide the next.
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

TEST(OriginGuard, AcceptsMissingOrLocalHttpOrigins) {
  struct Case {
    std::optional<std::string_view> origin;
    bool pass;
  };
  // An empty Origin passes, unlike an empty Host. A given one needs http or https in any letter
  // case plus the two slashes, which is why http:localhost fails.
  const Case cases[] = {
      {std::nullopt, true},
      {"", true},
      {"http://localhost:9999", true},
      {"HTTP://LOCALHOST", true},
      {"https://127.0.0.1:1", true},
      {"http://[::1]:8765", true},
      {"null", false},
      {"ftp://localhost", false},
      {"http://evil.example", false},
      {"http://localhost.evil.example", false},
      {"http://[::1", false},
      {"http:localhost", false},
      {"localhost", false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_origin(c.origin, "127.0.0.1"), c.pass) << c.origin.value_or("(none)");
}

TEST(AllowedHost, StripsBracketsAndCase) {
  EXPECT_EQ(allowed_host_of("[::1]"), "::1");
  EXPECT_EQ(allowed_host_of("LocalHost"), "localhost");
  // Repeated brackets are stripped too, so this input leaves nothing.
  EXPECT_EQ(allowed_host_of("[[]]"), "");
}

}  // namespace
}  // namespace quarrowind
