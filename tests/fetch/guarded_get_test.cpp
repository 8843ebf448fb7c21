/*
 * Tests guarded_get at the level of connections: where it connects, what it sends, which redirects
 * it follows, how much body it reads and how it sorts failures. The guard judges a target before
 * the connection is made and judges the final address again before the body is read; a refusal is
 * a FetchError, a transport failure a TransferError with a kind. Local servers log requests and
 * connections, so a test can also prove that nothing was sent. Replaced resolvers let a name
 * change its address between the two lookups. The last group repeats the essentials over TLS.
 */
#include "fetch/guarded_get.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/errors.h"
#include "fetch/bounded_response.h"
#include "local_hosts.h"
#include "test_server.h"
#include "test_tls.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;
using testing::http_answer;
using testing::local_options;
using testing::TestConnection;
using testing::TestServer;

// Complete header lines, sent as given. If-None-Match is among them so that the redirect test also
// covers a conditional header.
const std::vector<std::string> HEADERS = {"User-Agent: test agent", "Accept: text/plain", "Accept-Encoding: gzip",
                                          "If-None-Match: \"v1\""};

std::string url_of(const TestServer& server, const std::string& host, const std::string& path) {
  return "http://" + host + ":" + std::to_string(server.port()) + path;
}

// Only TransferError is caught; a FetchError from the guard passes through to the test. If nothing
// is thrown, ADD_FAILURE has already marked the test as failed, so the returned kind merely fills
// the gap.
TransferError::Kind failure_kind(const std::function<void()>& request) {
  try {
    request();
  } catch (const TransferError& error) {
    return error.kind;
  }
  ADD_FAILURE() << "no transfer error";
  return TransferError::Kind::other;
}

TEST(GuardedGet, SendsExactlyTheGivenHeadersToThePinnedAddress) {
  TestServer server([](TestConnection& c) { c.send(http_answer(200, {{"Content-Type", "text/plain"}}, "hello")); });
  // The system resolver does not know this name: the answer proves that the
  // connection went to the address the guard admitted.
  const Answer answer = guarded_get(url_of(server, "feed.test", "/feed?x=1#top"), HEADERS,
                                    local_options({{"feed.test", {"127.0.0.1"}}}));
  EXPECT_EQ(answer.head.status, 200);
  // Lookup ignores case: the server sent "Content-Type".
  EXPECT_EQ(answer.head.header_or_empty("content-TYPE"), "text/plain");
  EXPECT_EQ(answer.raw_body, "hello");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The query is sent, the fragment "#top" stays with the client.
  EXPECT_EQ(requests[0].target, "/feed?x=1");
  std::vector<std::pair<std::string, std::string>> expected = {{"Host", "feed.test:" + std::to_string(server.port())},
                                                               {"User-Agent", "test agent"},
                                                               {"Accept", "text/plain"},
                                                               {"Accept-Encoding", "gzip"},
                                                               {"If-None-Match", "\"v1\""}};
  // Host is the only header added to the given ones, and their order is kept.
  EXPECT_EQ(requests[0].headers, expected);
}

TEST(GuardedGet, SecondLookupCannotMoveTheConnection) {
  TestServer first([](TestConnection& c) { c.send(http_answer(200, {}, "first")); });
  TestServer second([](TestConnection& c) { c.send(http_answer(200, {}, "second")); }, {.address = "127.0.0.2"});
  FetchOptions options = local_options({});
  // The counter is shared through a pointer, so it stays one count even if the resolver is copied
  // along with the options.
  auto lookups = std::make_shared<int>(0);
  options.guard.resolve = [lookups](const std::string&, unsigned) -> std::optional<std::vector<std::string>> {
    return std::vector<std::string>{++*lookups == 1 ? "127.0.0.1" : "127.0.0.2"};
  };
  // Admits every address, so the guard cannot be what keeps the second address out; the pinned
  // connection has to do it.
  options.guard.is_globally_reachable = [](const IpAddress&) { return true; };
  // Both servers listen on the same port number only by chance; the pinned
  // address decides which one answers.
  const Answer answer = guarded_get(url_of(first, "rebind.test", "/"), HEADERS, options);
  EXPECT_EQ(answer.raw_body, "first");
  EXPECT_EQ(second.connections(), 0);
  EXPECT_EQ(*lookups, 2);  // before the request and for the final address
}

TEST(GuardedGet, FollowsRedirectsWithTheSameHeaders) {
  TestServer other([](TestConnection& c) { c.send(http_answer(200, {}, "moved here")); });
  // The handler below holds a reference to this string, so it is declared before the server and
  // outlives it.
  const std::string other_url = url_of(other, "other.test", "/c");
  TestServer server([&](TestConnection& c) {
    // The first hop uses a relative target, the second an absolute one on another server under a
    // lower-case field name, so both forms have to be resolved.
    if (c.request().target == "/a") c.send(http_answer(301, {{"Location", "/b?q=1"}}, "gone"));
    if (c.request().target == "/b?q=1") c.send(http_answer(307, {{"location", other_url}}, ""));
  });
  const Answer answer = guarded_get(url_of(server, "feed.test", "/a"), HEADERS,
                                    local_options({{"feed.test", {"127.0.0.1"}}, {"other.test", {"127.0.0.1"}}}));
  EXPECT_EQ(answer.head.status, 200);
  EXPECT_EQ(answer.raw_body, "moved here");
  auto requests = server.requests();
  const auto moved = other.requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(moved.size(), 1u);
  requests.push_back(moved[0]);
  // Host comes first and differs on the other server; with it removed, the three header lists must
  // be identical.
  for (auto& request : requests) request.headers.erase(request.headers.begin());  // Host
  EXPECT_EQ(requests[0].headers, requests[1].headers);
  EXPECT_EQ(requests[0].headers, requests[2].headers);
  EXPECT_EQ(moved[0].header("Host"), "other.test:" + std::to_string(other.port()));
}

TEST(GuardedGet, RedirectToLoopbackIsRefusedWithoutConnecting) {
  TestServer loopback([](TestConnection& c) { c.send(http_answer(200, {}, "secret")); }, {.address = "127.0.0.2"});
  // The targets fail for different reasons: a literal loopback address, a harmless name that
  // resolves to one, a forbidden name, a scheme and embedded credentials. For local.test the
  // options supply an address, so it is the address that is refused and not a failed lookup.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {url_of(loopback, "127.0.0.2", "/admin"), "Lokale oder reservierte Netzwerkziele sind blockiert."},
      {url_of(loopback, "local.test", "/admin"), "Lokale oder reservierte Netzwerkziele sind blockiert."},
      {url_of(loopback, "localhost", "/admin"), "Lokale Netzwerkziele sind blockiert."},
      {"ftp://feed.test/", "Nur HTTP und HTTPS Feeds sind erlaubt."},
      {"http://user:pw@feed.test/", "Feedadressen mit Zugangsdaten werden nicht unterstützt."},
  };
  for (const auto& [target, message] : cases) {
    // The server answers at an address the guard admits, so the first hop succeeds and the refusal
    // can come only from the redirect target.
    TestServer server([&](TestConnection& c) { c.send(http_answer(302, {{"Location", target}}, "")); });
    try {
      guarded_get(url_of(server, "feed.test", "/"), HEADERS,
                  local_options({{"feed.test", {"127.0.0.1"}}, {"local.test", {"127.0.0.2"}}}));
      // Reached if the redirect was accepted; without this line such a case would pass silently.
      ADD_FAILURE() << target;
    } catch (const FetchError& error) {
      EXPECT_STREQ(error.what(), message.c_str()) << target;
    }
  }
  // The check comes before the connection, so not even a TCP connection reaches the forbidden
  // server.
  EXPECT_EQ(loopback.connections(), 0);
}

TEST(GuardedGet, RedirectsNotFollowedAreTheFinalAnswer) {
  // /hop/N redirects to /hop/N+1 up to /hop/20.
  TestServer server([](TestConnection& c) {
    const std::string& target = c.request().target;
    if (target.starts_with("/hop/")) {
      const int n = std::stoi(target.substr(5));
      // "/hop/20" sends a Location too, but with status 200, so it ends the chain.
      c.send(http_answer(n < 20 ? 302 : 200, {{"Location", "/hop/" + std::to_string(n + 1)}}, "end"));
    } else if (target == "/nowhere") {
      c.send(http_answer(302, {}, ""));
    } else {
      c.send(http_answer(300, {{"Location", "/hop/20"}}, ""));
    }
  });
  const FetchOptions options = local_options({{"feed.test", {"127.0.0.1"}}});
  // Ten redirects are followed, the eleventh is not.
  const Answer ten = guarded_get(url_of(server, "feed.test", "/hop/10"), HEADERS, options);
  EXPECT_EQ(ten.head.status, 200);
  // From 9, ten redirects lead to "/hop/19". Its own 302 would be the eleventh and is returned as
  // the answer, without an exception and without its body "end".
  const Answer eleven = guarded_get(url_of(server, "feed.test", "/hop/9"), HEADERS, options);
  EXPECT_EQ(eleven.head.status, 302);
  EXPECT_TRUE(eleven.raw_body.empty());
  EXPECT_EQ(guarded_get(url_of(server, "feed.test", "/nowhere"), HEADERS, options).head.status, 302);
  // "/multiple" falls into the last branch: a 300 is not followed even though it names a target.
  EXPECT_EQ(guarded_get(url_of(server, "feed.test", "/multiple"), HEADERS, options).head.status, 300);
}

TEST(GuardedGet, RedirectLoopIsNotFollowed) {
  TestServer server([](TestConnection& c) {
    c.send(http_answer(301, {{"Location", c.request().target == "/a" ? "/b" : "/a"}}, ""));
  });
  const Answer answer = guarded_get(url_of(server, "feed.test", "/a"), HEADERS, local_options({{"feed.test", {"127.0.0.1"}}}));
  EXPECT_EQ(answer.head.status, 301);
  // The requests are "/a" and "/b". The way back to "/a" is recognised as a loop, and the 301 from
  // "/b" becomes the answer, long before the limit of ten redirects.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(GuardedGet, BodyIsReadOnlyForSuccessAndAfterTheCheck) {
  TestServer server([](TestConnection& c) {
    if (c.request().target == "/missing") c.send(http_answer(404, {}, "not here"));
    if (c.request().target == "/pdf") c.send(http_answer(200, {{"Content-Type", "application/pdf"}}, "%PDF"));
  });
  const FetchOptions options = local_options({{"feed.test", {"127.0.0.1"}}});
  const Answer missing = guarded_get(url_of(server, "feed.test", "/missing"), HEADERS, options);
  // The server does send a body, "not here", but for a status like this it is not handed out.
  EXPECT_EQ(missing.head.status, 404);
  EXPECT_TRUE(missing.raw_body.empty());
  EXPECT_THROW(guarded_get(url_of(server, "feed.test", "/pdf"), HEADERS, options,
                           [&](const ResponseHead& head) {
                             // The check sees the head before the body is read, and what it throws
                             // reaches the caller as a FetchError, not wrapped in a TransferError.
                             if (head.header_or_empty("Content-Type") == "application/pdf") throw FetchError("refused");
                           }),
               FetchError);
}

TEST(GuardedGet, FinalAddressIsJudgedAgain) {
  TestServer server([](TestConnection& c) { c.send(http_answer(200, {}, "body")); });
  FetchOptions options = local_options({});
  auto lookups = std::make_shared<int>(0);
  options.guard.resolve = [lookups](const std::string&, unsigned) -> std::optional<std::vector<std::string>> {
    // The first lookup lets the request start and the second yields a private address. The
    // server's 200 does not help: the answer is discarded and the call ends with the guard's
    // refusal.
    return std::vector<std::string>{++*lookups == 1 ? "127.0.0.1" : "10.0.0.1"};
  };
  try {
    guarded_get(url_of(server, "feed.test", "/"), HEADERS, options);
    ADD_FAILURE();
  } catch (const FetchError& error) {
    EXPECT_STREQ(error.what(), "Lokale oder reservierte Netzwerkziele sind blockiert.");
  }
}

// Name resolution is not bounded by the time-out, and a slow final check
// does not count as a wait for the server.
TEST(GuardedGet, SlowFinalAddressCheckIsNoTimeOut) {
  TestServer server([](TestConnection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
    std::this_thread::sleep_for(1500ms);  // 300 ms after the check below has ended
    c.send("body");
  });
  // The body comes 1500 ms after the head, which is more than the 800 ms allowed. The request
  // succeeds because the wait is counted from the end of the check, 1200 ms after the head, and so
  // lasts about 300 ms.
  FetchOptions options = local_options({}, 800ms);
  auto lookups = std::make_shared<int>(0);
  options.guard.resolve = [lookups](const std::string&, unsigned) -> std::optional<std::vector<std::string>> {
    // The second lookup is the one for the final address, between head and body.
    if (++*lookups == 2) std::this_thread::sleep_for(1200ms);
    return std::vector<std::string>{"127.0.0.1"};
  };
  EXPECT_EQ(guarded_get(url_of(server, "feed.test", "/"), HEADERS, options).raw_body, "body");
}

TEST(GuardedGet, BodyReadingStopsOneByteBeyondTheLimit) {
  const std::string exact(MAX_FEED_BYTES, 'x');
  TestServer server([&](TestConnection& c) {
    if (c.request().target == "/exact") {
      c.send(http_answer(200, {}, exact));
    } else {
      // Without a Content-Length the body lasts until the connection closes, so the head gives no
      // hint of its size and the limit has to act during reading.
      c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      const std::string chunk(64 * 1024, 'y');
      // The loop ends when send reports failure, which happens once the client has stopped reading
      // and closed. The count of 10000 merely keeps the server from running on if that fails.
      for (int i = 0; i < 10000 && c.send(chunk); ++i) {
      }
    }
  });
  const FetchOptions options = local_options({{"feed.test", {"127.0.0.1"}}});
  EXPECT_EQ(guarded_get(url_of(server, "feed.test", "/exact"), HEADERS, options).raw_body.size(), MAX_FEED_BYTES);
  // An oversized body is not an error at this level; it is returned one byte too long, and
  // read_response turns that into a refusal.
  EXPECT_EQ(guarded_get(url_of(server, "feed.test", "/endless"), HEADERS, options).raw_body.size(),
            BoundedBody::READ_LIMIT);
}

TEST(GuardedGet, EachWaitHasTheTimeOutButNotTheWholeRequest) {
  TestServer server([](TestConnection& c) {
    const std::string& target = c.request().target;
    if (target == "/slow-head") {
      // The blank line that ends the head is missing, so the client keeps waiting for header
      // fields.
      c.send("HTTP/1.1 200 OK\r\n");
      c.hold(3s);
    } else if (target == "/stalled-body") {
      // Eleven of 100 bytes arrive, then nothing more.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
      c.hold(3s);
    } else if (target == "/trickle") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
      for (char ch : std::string("abcdefgh")) {
        std::this_thread::sleep_for(250ms);
        c.send(std::string(1, ch));
      }
    }
  });
  // Accepts no exchange at all, so the wait for the first byte of the answer is covered too.
  TestServer silent([](TestConnection&) {}, {.silent = true});
  const FetchOptions options = local_options({{"feed.test", {"127.0.0.1"}}}, 800ms);
  for (const std::string& url : {url_of(silent, "feed.test", "/"), url_of(server, "feed.test", "/slow-head"),
                                url_of(server, "feed.test", "/stalled-body")}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_kind([&] { guarded_get(url, HEADERS, options); }), TransferError::Kind::timeout) << url;
    // The bound lies below the 3 s holds, so passing it proves that the time-out ended the request
    // and not the server's closing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << url;
  }
  // Two seconds in all, but never more than a quarter second without a byte.
  EXPECT_EQ(guarded_get(url_of(server, "feed.test", "/trickle"), HEADERS, options).raw_body, "abcdefgh");
}

TEST(GuardedGet, TransportFailuresAreSorted) {
  int closed_port = 0;
  {
    // Gives a port number on which nothing should listen after the block.
    TestServer gone([](TestConnection&) {});
    closed_port = static_cast<int>(gone.port());
  }
  TestServer server([](TestConnection& c) {
    if (c.request().target == "/garbage") c.send("SPDY/9 what\r\n\r\n");
    // "/hang-up": closes without an answer
  });
  const FetchOptions options = local_options({{"feed.test", {"127.0.0.1"}}}, 2000ms);
  // Where no connection comes about the kind is unreachable; an exchange that breaks after
  // connecting is sorted as other. fetch_feed depends on this difference for its messages.
  EXPECT_EQ(failure_kind([&] {
              guarded_get("http://feed.test:" + std::to_string(closed_port) + "/", HEADERS, options);
            }),
            TransferError::Kind::unreachable);
  EXPECT_EQ(failure_kind([&] { guarded_get(url_of(server, "feed.test", "/hang-up"), HEADERS, options); }),
            TransferError::Kind::other);
  EXPECT_EQ(failure_kind([&] { guarded_get(url_of(server, "feed.test", "/garbage"), HEADERS, options); }),
            TransferError::Kind::other);
}

// The order of the members matters: the server's initialiser uses tls, so tls has to be built
// first. The directory has to last while requests read the authority file from it.
class GuardedGetTls : public ::testing::Test {
 protected:
  testing::TestTls tls{"secure.test"};
  testing::TempDir dir;
  TestServer server{[](TestConnection& c) { c.send(http_answer(200, {}, "over TLS")); }, {.tls = tls.server_context()}};

  // Writes the authority's certificate on every call and returns fresh options, so a test can
  // alter its copy without affecting another call.
  FetchOptions trusting() {
    FetchOptions options = local_options({{"secure.test", {"127.0.0.1"}}, {"other.test", {"127.0.0.1"}}}, 2000ms);
    testing::write_file(dir / "authority.pem", tls.authority_pem());
    options.ca_file = (dir / "authority.pem").string();
    return options;
  }
  std::string https(const std::string& host) { return "https://" + host + ":" + std::to_string(server.port()) + "/"; }
};

TEST_F(GuardedGetTls, TrustedCertificateForTheHostIsAccepted) {
  EXPECT_EQ(guarded_get(https("secure.test"), HEADERS, trusting()).raw_body, "over TLS");
}

TEST_F(GuardedGetTls, UntrustedOrMismatchedCertificateIsUnreachable) {
  FetchOptions system_trust = trusting();
  // An empty ca_file means the system's store, which does not know the test authority.
  system_trust.ca_file.clear();
  EXPECT_EQ(failure_kind([&] { guarded_get(https("secure.test"), HEADERS, system_trust); }),
            TransferError::Kind::unreachable);
  // The authority is trusted and the name resolves to the server, but the certificate is made out
  // to secure.test.
  EXPECT_EQ(failure_kind([&] { guarded_get(https("other.test"), HEADERS, trusting()); }),
            TransferError::Kind::unreachable);
  // Both attempts break off during the handshake, so no request with its headers has left the
  // client.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GuardedGetTls, UnreadableAuthorityFileIsUnreachable) {
  FetchOptions options = trusting();
  // The directory contains authority.pem, but no file of this name. The failure has the same kind
  // as a refused certificate.
  options.ca_file = (dir / "missing.pem").string();
  EXPECT_EQ(failure_kind([&] { guarded_get(https("secure.test"), HEADERS, options); }),
            TransferError::Kind::unreachable);
  EXPECT_TRUE(server.requests().empty());
}

// Each request stands alone: a new connection and a full handshake every
// time, although the server hands out session tickets.
TEST_F(GuardedGetTls, EveryRequestShakesHandsAnew) {
  const FetchOptions options = trusting();
  // The same options serve all three requests, so the counts below would show a connection or
  // session kept between calls.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(guarded_get(https("secure.test"), HEADERS, options).raw_body, "over TLS");
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(server.resumed_handshakes(), 0);
}

// The system's store is shared by handshakes on several threads at once.
TEST_F(GuardedGetTls, ConcurrentHandshakesAllCheckTheSystemStore) {
  FetchOptions system_trust = trusting();
  system_trust.ca_file.clear();
  std::vector<std::thread> threads;
  // Sized before the threads start and not changed afterwards: each thread writes its own element,
  // so no lock is needed, and the results are read after all joins.
  std::vector<TransferError::Kind> kinds(6);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. An exception other than
    // TransferError would leave the thread function and end the whole program.
    threads.emplace_back([&, i] { kinds[i] = failure_kind([&] { guarded_get(https("secure.test"), HEADERS, system_trust); }); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const TransferError::Kind kind : kinds) EXPECT_EQ(kind, TransferError::Kind::unreachable);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GuardedGetTls, StalledHandshakeTimesOut) {
  // The TCP connection comes about, but the TLS handshake gets no answer. The result has to be
  // timeout and not unreachable, the kind that refused certificates get.
  TestServer silent([](TestConnection&) {}, {.silent = true});
  FetchOptions options = trusting();
  options.timeout = 800ms;
  EXPECT_EQ(failure_kind([&] {
              guarded_get("https://secure.test:" + std::to_string(silent.port()) + "/", HEADERS, options);
            }),
            TransferError::Kind::timeout);
}

}  // namespace
}  // namespace quarrowind
