/*
 * Tests fetch_feed from the stored FeedRow to the FetchResult: which headers a row produces, what
 * is taken from the answer, and which sentence each failure ends with. The fixture's server picks
 * its answer by path and logs the requests, so tests can look at both ends of an exchange. Parsed
 * feeds are compared with a direct parse_feed call on the same bytes, which leaves the parser's
 * own behaviour out of these tests. Guard and certificate refusals are checked at the end, the
 * latter with a TLS server of their own.
 */
#include "fetch/fetch_feed.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "content/feed_parser.h"
#include "gzip_helpers.h"
#include "local_hosts.h"
#include "test_server.h"
#include "test_tls.h"
#include "testing/temp_dir.h"
#include "testing/error_sentence.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;
using testing::http_answer;
using testing::TestConnection;
using testing::TestServer;

// Several tests count on the title "Testfeed" and on exactly two items. The second item has no
// description.
const std::string RSS =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Testfeed</title>"
    "<link>https://example.org/</link>"
    "<item><title>Eins</title><link>https://example.org/1</link><guid>one</guid>"
    "<description>Der erste Text.</description></item>"
    "<item><title>Zwei</title><link>https://example.org/2</link><guid>two</guid></item>"
    "</channel></rss>";

// The message of the FetchError that `call` ends with, "other error" for any
// other exception, or "no error".
template <typename Call>
std::string failure_of(Call&& call) {
  return testing::sentence_of<FetchError>(std::forward<Call>(call), "no error");
}

// Asks the parser itself for its wording, so the failure table need not repeat it. The table reads
// messages through failure_of, so the parser's InputError has to reach the caller of fetch_feed as
// a FetchError with the same text. "accepted" matches no such message and would expose a body that
// the parser takes after all.
std::string parser_refusal(std::string_view body) {
  return testing::sentence_of<InputError>([&] { parse_feed(body, "http://feed.test/", ""); }, "accepted");
}

// A feed server with a few fixed routes; everything else is a 404.
class FetchFeedTest : public ::testing::Test {
 protected:
  TestServer server{[this](TestConnection& c) { answer(c); }};
  // Shorter than the 5 s holds below, so stalled routes end by the client's time-out.
  FetchOptions options = testing::local_options({{"feed.test", {"127.0.0.1"}}}, 800ms);

  // With the default empty validators the request carries no conditional headers. The id 42 is
  // what the tests expect back in feed_id.
  FeedRow row(const std::string& path, std::string etag = "", std::string last_modified = "") {
    FeedRow feed;
    feed.id = 42;
    feed.url = "http://feed.test:" + std::to_string(server.port()) + path;
    feed.etag = std::move(etag);
    feed.last_modified = std::move(last_modified);
    return feed;
  }
  FetchResult fetch(const std::string& path) { return fetch_feed(row(path), options); }
  std::string failure(const std::string& path) {
    return failure_of([&] { fetch(path); });
  }

 private:
  static void answer(TestConnection& c) {
    const std::string& path = c.request().target;
    if (path == "/feed") {
      // The second field differs in case and value, which shows that names are matched without
      // regard to case and that the first match wins.
      c.send(http_answer(200, {{"Content-Type", "application/rss+xml"}, {"ETag", "\"v7\""},
                               {"Last-Modified", "Wed, 01 May 2024 09:30:00 GMT"}, {"etag", "\"second\""}},
                         RSS));
    } else if (path == "/plain") {
      c.send(http_answer(200, {}, RSS));
    } else if (path == "/long-etag") {
      // The single-byte "x" shifts the two-byte characters to odd offsets. Without it 200 of them
      // would fill 400 bytes exactly, and a cut through the middle of a character would go
      // unnoticed.
      std::string etag = "x";
      for (int i = 0; i < 250; ++i) etag += "\xc3\xa4";  // 501 bytes
      c.send(http_answer(200, {{"ETag", etag}, {"Last-Modified", "  Wed, 01 May 2024  "}}, RSS));
    } else if (path == "/not-modified") {
      // The new validators are there to be ignored: NotModifiedCarriesOnlyTheFeedId expects empty
      // fields.
      c.send(http_answer(304, {{"ETag", "\"v8\""}, {"Last-Modified", "Thu, 02 May 2024 00:00:00 GMT"}}, ""));
    } else if (path == "/moved") {
      c.send(http_answer(301, {{"Location", "/feed"}}, ""));
    } else if (path == "/moved-not-modified") {
      c.send(http_answer(302, {{"Location", "/not-modified"}}, ""));
    } else if (path == "/server-error") {
      c.send(http_answer(500, {}, "kaputt"));
    } else if (path == "/choices") {
      // A Location alone does not make a redirect; with status 300 it is not followed and the
      // status is reported as an error.
      c.send(http_answer(300, {{"Location", "/feed"}}, ""));
    } else if (path == "/redirect-nowhere") {
      c.send(http_answer(302, {}, ""));
    } else if (path == "/no-content") {
      c.send(http_answer(204, {}, ""));
    } else if (path == "/not-a-feed") {
      c.send(http_answer(200, {{"Content-Type", "text/plain"}}, "just text"));
    } else if (path == "/gzip") {
      c.send(http_answer(200, {{"Content-Encoding", "Gzip"}}, testing::gzip(RSS)));
    } else if (path == "/damaged-gzip") {
      c.send(http_answer(200, {{"Content-Encoding", "gzip"}}, RSS));
    } else if (path == "/huge") {
      c.send(http_answer(200, {}, std::string(MAX_FEED_BYTES + 1, ' ')));
    } else if (path == "/bomb") {
      // Small on the wire, one byte over the limit once unpacked, so it passes the raw check and
      // fails the second one.
      c.send(http_answer(200, {{"Content-Encoding", "gzip"}}, testing::gzip(std::string(MAX_FEED_BYTES + 1, ' '))));
    } else if (path == "/stalled") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<rss>");
      c.hold(5s);
    } else if (path == "/silent") {
      c.hold(5s);
    } else if (path == "/hang-up") {
      // closes without an answer
    } else if (path == "/to-loopback") {
      c.send(http_answer(302, {{"Location", "http://127.0.0.2:9/admin"}}, ""));
    } else {
      c.send(http_answer(404, {}, "nicht da"));
    }
  }
};

TEST_F(FetchFeedTest, ModifiedAnswerBecomesAFetchResult) {
  const FetchResult result = fetch("/feed");
  EXPECT_EQ(result.feed_id, 42);
  EXPECT_FALSE(result.not_modified);
  EXPECT_EQ(result.etag, "\"v7\"");  // the first of two ETag fields
  EXPECT_EQ(result.last_modified, "Wed, 01 May 2024 09:30:00 GMT");
  // The base address is the one from the row, and the content type is handed on to the parser.
  EXPECT_EQ(result.parsed, parse_feed(RSS, row("/feed").url, "application/rss+xml"));
  EXPECT_EQ(result.parsed.title, "Testfeed");
  EXPECT_EQ(result.parsed.items.size(), 2u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "feed.test:" + std::to_string(server.port())},
      {"User-Agent", "Quarrowind/2.0 (lokaler Feedreader)"},
      {"Accept", "application/feed+json, application/atom+xml, application/rss+xml, application/xml, text/xml, */*;q=0.2"},
      {"Accept-Encoding", "gzip"},
  };
  EXPECT_EQ(requests[0].headers, expected);
}

TEST_F(FetchFeedTest, MissingValidatorsGiveEmptyText) {
  const FetchResult result = fetch("/plain");
  EXPECT_EQ(result.etag, "");
  EXPECT_EQ(result.last_modified, "");
}

TEST_F(FetchFeedTest, ValidatorsAreCleanedTo400Bytes) {
  const FetchResult result = fetch("/long-etag");
  std::string expected = "x";
  for (int i = 0; i < 199; ++i) expected += "\xc3\xa4";  // 399 bytes: the next character does not fit
  EXPECT_EQ(result.etag, expected);
  // The spaces around the value in the answer are gone.
  EXPECT_EQ(result.last_modified, "Wed, 01 May 2024");
}

TEST_F(FetchFeedTest, ConditionalHeadersOnlyForStoredValues) {
  // The optionals hold the headers expected in the request; nullopt means that the header must be
  // absent, not merely empty.
  struct Case {
    std::string etag, last_modified;
    std::optional<std::string> if_none_match, if_modified_since;
  };
  // Stored values go out as they are, even "gestern", which is no date. A value with a line break
  // would start a header line of its own, so it is left out whole, while the other validator is
  // still sent.
  const Case cases[] = {
      {"", "", std::nullopt, std::nullopt},
      {"", "Wed, 01 May 2024 09:30:00 GMT", std::nullopt, "Wed, 01 May 2024 09:30:00 GMT"},
      {"W/\"a b\"", "", "W/\"a b\"", std::nullopt},
      {"\"v7\"", "gestern", "\"v7\"", "gestern"},
      {"\"bad\"\r\nX-Injected: 1", "ok", std::nullopt, "ok"},
  };
  for (const Case& c : cases) {
    fetch_feed(row("/feed", c.etag, c.last_modified), options);
    // "/feed" answers without a redirect, so the last logged request belongs to this case.
    const auto request = server.requests().back();
    EXPECT_EQ(request.header("If-None-Match"), c.if_none_match) << c.etag;
    EXPECT_EQ(request.header("If-Modified-Since"), c.if_modified_since) << c.last_modified;
    EXPECT_FALSE(request.header("X-Injected"));
  }
}

TEST_F(FetchFeedTest, NotModifiedCarriesOnlyTheFeedId) {
  for (const char* path : {"/not-modified", "/moved-not-modified"}) {
    // The row's validators are not echoed: "v7" goes in and an empty etag comes out. Code that
    // stores a result must look at not_modified first, or it would wipe the stored values.
    const FetchResult result = fetch_feed(row(path, "\"v7\"", "gestern"), options);
    EXPECT_EQ(result.feed_id, 42);
    EXPECT_TRUE(result.not_modified);
    EXPECT_EQ(result.etag, "");
    EXPECT_EQ(result.last_modified, "");
    EXPECT_TRUE(result.parsed.items.empty());
  }
  // The conditional headers travel with the redirect.
  const auto requests = server.requests();
  // The last request is the second hop of "/moved-not-modified", the final path of the loop.
  EXPECT_EQ(requests.back().target, "/not-modified");
  EXPECT_EQ(requests.back().header("If-None-Match"), "\"v7\"");
  EXPECT_EQ(requests.back().header("If-Modified-Since"), "gestern");
}

TEST_F(FetchFeedTest, RedirectKeepsTheStoredAddressAsSource) {
  const FetchResult direct = fetch("/feed");
  FeedRow moved = row("/moved");
  const FetchResult redirected = fetch_feed(moved, options);
  ASSERT_EQ(redirected.parsed.items.size(), 2u);
  // Item keys depend on the address given to the parser. Using the stored one keeps them stable
  // when a server starts to redirect.
  EXPECT_EQ(redirected.parsed, parse_feed(RSS, moved.url, "application/rss+xml"));
  EXPECT_NE(redirected.parsed.items[0].key, direct.parsed.items[0].key);  // keys follow the stored address
}

TEST_F(FetchFeedTest, FailureTable) {
  // A 204 counts as success, so its empty body goes to the parser and is refused there. "/hang-up"
  // ends with an exception that is not a FetchError; a caller that catches FetchError alone does
  // not see it.
  const std::pair<std::string, std::string> cases[] = {
      {"/missing", "HTTP Fehler 404"},
      {"/server-error", "HTTP Fehler 500"},
      {"/choices", "HTTP Fehler 300"},
      {"/redirect-nowhere", "HTTP Fehler 302"},
      {"/no-content", parser_refusal("")},
      {"/not-a-feed", parser_refusal("just text")},
      {"/gzip", "no error"},
      {"/damaged-gzip", "Die komprimierte Feedantwort ist beschädigt."},
      {"/huge", "Die Feedantwort ist größer als 4 MB."},
      {"/bomb", "Die entpackte Feedantwort ist größer als 4 MB."},
      {"/stalled", "Zeitüberschreitung beim Abruf."},
      {"/silent", "Zeitüberschreitung beim Abruf."},
      {"/hang-up", "other error"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(failure(path), expected) << path;
}

TEST_F(FetchFeedTest, GuardRefusalsEndTheRequest) {
  FeedRow local = row("/feed");
  local.url = "http://localhost:" + std::to_string(server.port()) + "/feed";
  // The name localhost is refused with the fixture's options as well as with the defaults, before
  // an address comes into play.
  EXPECT_EQ(failure_of([&] { fetch_feed(local, options); }), "Lokale Netzwerkziele sind blockiert.");
  EXPECT_EQ(failure_of([&] { fetch_feed(local); }), "Lokale Netzwerkziele sind blockiert.");
  FeedRow loopback = row("/feed");
  loopback.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/feed";
  // Default options are needed here, since the fixture's options let the test server's address
  // through.
  EXPECT_EQ(failure_of([&] { fetch_feed(loopback); }), "Lokale oder reservierte Netzwerkziele sind blockiert.");
  EXPECT_EQ(failure("/to-loopback"), "Lokale oder reservierte Netzwerkziele sind blockiert.");
  EXPECT_EQ(server.requests().size(), 1u);  // only the redirecting request arrived
}

TEST_F(FetchFeedTest, UnreachableSources) {
  int closed_port = 0;
  {
    // Lives just long enough to yield a port number on which nothing should listen afterwards.
    TestServer gone([](TestConnection&) {});
    closed_port = static_cast<int>(gone.port());
  }
  FeedRow closed = row("/feed");
  closed.url = "http://feed.test:" + std::to_string(closed_port) + "/feed";
  EXPECT_EQ(failure_of([&] { fetch_feed(closed, options); }), "Die Quelle ist nicht erreichbar.");
}

TEST(FetchFeedTls, TrustedAuthorityOnlyAndTheRightHost) {
  const testing::TestTls tls("secure.test");
  // The options hold a path and not the certificate itself, so the directory has to last as long
  // as the fetches that use it.
  const testing::TempDir dir;
  testing::write_file(dir / "authority.pem", tls.authority_pem());
  const TestServer server([](TestConnection& c) { c.send(http_answer(200, {}, RSS)); }, {.tls = tls.server_context()});
  // Both names lead to the same server and pass the guard, so the certificate alone decides the
  // outcome.
  FetchOptions options = testing::local_options({{"secure.test", {"127.0.0.1"}}, {"wrong.test", {"127.0.0.1"}}}, 2000ms);
  FeedRow feed;
  feed.id = 7;
  feed.url = "https://secure.test:" + std::to_string(server.port()) + "/feed";

  EXPECT_EQ(failure_of([&] { fetch_feed(feed, options); }), "Die Quelle ist nicht erreichbar.");  // system trust
  options.ca_file = (dir / "authority.pem").string();
  EXPECT_EQ(fetch_feed(feed, options).parsed.title, "Testfeed");
  // The authority is still trusted, but the certificate was made for secure.test. The message is
  // the same as for an unknown authority.
  feed.url = "https://wrong.test:" + std::to_string(server.port()) + "/feed";
  EXPECT_EQ(failure_of([&] { fetch_feed(feed, options); }), "Die Quelle ist nicht erreichbar.");
}

}  // namespace
}  // namespace quarrowind
