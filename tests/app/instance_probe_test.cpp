/*
 * Checks the probe that decides whether the listener on a loopback port belongs to the instance
 * holding a given token. Tests give a CannedServer one prepared HTTP answer, hand its port and the
 * expected token to detail::instance_proves_token and compare the verdict. The recorded requests
 * show what the probe itself sends. A timely 200 answer whose JSON object carries the same ASCII
 * token is what counts as proof.
 */
#include "app/instance_probe.h"

#include <gtest/gtest.h>

#include "session_helpers.h"

namespace quarrowind {
namespace {

using testing::CannedServer;
using testing::json_response;

const std::string TOKEN = "0123456789abcdef0123456789abcdef";

TEST(InstanceProbe, AsksOnlyTheLoopbackAddressWithTheFixedHostAndAgent) {
  CannedServer server(json_response("{\"token\":\"" + TOKEN + "\",\"version\":\"2.0\",\"pid\":1}"));
  EXPECT_TRUE(detail::instance_proves_token(server.port(), TOKEN));
  const auto requests = server.requests();
  // Ends the test unless exactly one request came in; with none, requests[0] below would read past
  // the end.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET /api/instance HTTP/1.1\r\n", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("\r\nUser-Agent: Quarrowind/2.0 (lokaler Feedreader)\r\n"), std::string::npos);
  EXPECT_EQ(requests[0].find(TOKEN), std::string::npos) << "the asking side never sends a token";
}

TEST(InstanceProbe, OnlyAWellFormedAnswerWithTheSameTokenProvesIt) {
  struct Case {
    const char* what;
    std::string response;
    bool proves;
  };
  // Longer than the probe reads of a body. Behind the 44 bytes of a complete object the cut only
  // drops blanks, so the JSON still parses; inside the string "x" it drops the closing quote and
  // brace, so parsing fails although the token came first. 44 is also the chunk size 2c in the
  // chunked case.
  const std::string padding(70000, ' ');
  const std::vector<Case> cases = {
      {"other token", json_response("{\"token\":\"ffffffffffffffffffffffffffffffff\"}"), false},
      {"token prefix", json_response("{\"token\":\"0123456789abcdef\"}"), false},
      {"status 404", json_response("{\"token\":\"" + TOKEN + "\"}", 404), false},
      {"status 201", json_response("{\"token\":\"" + TOKEN + "\"}", 201), false},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n", false},
      {"array", json_response("[\"" + TOKEN + "\"]"), false},
      {"token as number", json_response("{\"token\":1}"), false},
      {"not JSON", json_response("token=" + TOKEN), false},
      {"invalid UTF-8", json_response("{\"token\":\"" + TOKEN + "\",\"x\":\"\xff\"}"), false},
      {"escaped token", json_response("{\"token\":\"\\u0030123456789abcdef0123456789abcdef\"}"), true},
      {"white space after the limit is cut away", json_response("{\"token\":\"" + TOKEN + "\"}" + padding), true},
      {"a body cut at the limit fails", json_response("{\"token\":\"" + TOKEN + "\",\"x\":\"" + padding + "\"}"),
       false},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2c\r\n{\"token\":\"" + TOKEN +
                      "\"}\r\n0\r\n\r\n",
       true},
      {"no HTTP at all", "{\"token\":\"" + TOKEN + "\"}", false},
  };
  for (const Case& c : cases) {
    CannedServer server(c.response);
    EXPECT_EQ(detail::instance_proves_token(server.port(), TOKEN), c.proves) << c.what;
  }
}

TEST(InstanceProbe, NonAsciiTokensNeverCountAsEqual) {
  // The two bytes of one valid UTF-8 letter replace the leading 0, so both sides hold the same 33
  // bytes and still must not match.
  const std::string token = "\xc3\xa4" + TOKEN.substr(1);
  CannedServer server(json_response("{\"token\":\"" + token + "\"}"));
  EXPECT_FALSE(detail::instance_proves_token(server.port(), token));
}

TEST(InstanceProbe, ASilentListenerIsNotProofAfterTwoSeconds) {
  CannedServer server(json_response("{\"token\":\"" + TOKEN + "\"}"), std::chrono::milliseconds(4000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(detail::instance_proves_token(server.port(), TOKEN));
  const auto took = std::chrono::steady_clock::now() - start;
  // The server answers only after 4 s. At least 1.9 s shows that the probe waited for its limit,
  // under 3.5 s that it did not wait for the answer.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::milliseconds(3500));
}

TEST(InstanceProbe, NothingListeningIsNoProofAndARefusal) {
  const int port = testing::closed_port();
  EXPECT_FALSE(detail::instance_proves_token(port, TOKEN));
  EXPECT_TRUE(detail::port_refuses_connections(port));
  CannedServer server("");
  EXPECT_FALSE(detail::port_refuses_connections(server.port()));
  EXPECT_FALSE(detail::instance_proves_token(0, TOKEN));
  // 0 and 70000 lie outside 1 to 65535; cut to 16 bits, 70000 would name port 4464.
  EXPECT_FALSE(detail::instance_proves_token(70000, TOKEN));
}

}  // namespace
}  // namespace quarrowind
