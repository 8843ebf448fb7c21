#include "fetch/fetch_article_text.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "content/article_extraction.h"
#include "content/decode_html.h"
#include "gzip_helpers.h"
#include "local_hosts.h"
#include "test_server.h"
#include "testing/error_sentence.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;
using testing::http_answer;
using testing::TestConnection;
using testing::TestServer;

// The paragraphs have to be enough for the extractor to find a main text; otherwise
// ReturnsTheExtractedMainText stops at its ASSERT_FALSE instead of comparing empty strings.
std::string article_page() {
  std::string paragraphs;
  for (int i = 0; i < 6; ++i) {
    paragraphs += "<p>Dies ist der " + std::to_string(i + 1) +
                  ". Absatz des Artikels, lang genug, um als Haupttext zu gelten, mit Kommas, Punkten und "
                  "ganz gewöhnlichen Wörtern darin.</p>";
  }
  return "<!DOCTYPE html><html><head><title>Artikel</title></head><body><nav>Start | Archiv</nav>"
         "<article><h1>Überschrift</h1>" + paragraphs + "</article><footer>Impressum</footer></body></html>";
}

const std::string EMPTY_PAGE = "<html><body><nav>Start</nav></body></html>";

// A call that returns normally gives "no error", so a failure that does not happen shows up as a
// mismatch in the comparison.
template <typename Call>
std::string failure_of(Call&& call) {
  return testing::sentence_of<FetchError>(std::forward<Call>(call), "no error");
}

// GoogleTest builds a new fixture for each test, so every test has its own server and request log.
class FetchArticleTextTest : public ::testing::Test {
 protected:
  TestServer server{[](TestConnection& c) { answer(c); }};
  // The 800 ms must stay well below the 5 s for which some routes hold the connection, so that the
  // client's time-out ends those requests and not the server's closing.
  FetchOptions options = testing::local_options({{"page.test", {"127.0.0.1"}}}, 800ms);

  std::string url(const std::string& path) { return "http://page.test:" + std::to_string(server.port()) + path; }
  std::string fetch(const std::string& path) { return fetch_article_text(url(path), options); }
  std::string failure(const std::string& path) {
    return failure_of([&] { fetch(path); });
  }

 private:
  // Unlisted paths get a 404, which is what "/missing" in the failure table relies on.
  static void answer(TestConnection& c) {
    const std::string& path = c.request().target;
    const std::string page = article_page();
    if (path == "/charset") {
      c.send(http_answer(200, {{"Content-Type", "text/html; charset=utf-8"}}, page));
    } else if (path == "/capitals") {
      c.send(http_answer(200, {{"Content-Type", " TEXT/HTML "}}, page));
    } else if (path == "/xhtml") {
      c.send(http_answer(200, {{"Content-Type", "application/xhtml+xml"}}, page));
    } else if (path == "/untyped") {
      c.send(http_answer(200, {}, page));
    } else if (path == "/gzip") {
      c.send(http_answer(200, {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}}, testing::gzip(page)));
    } else if (path == "/latin1") {
      // The byte F6 is ö in ISO-8859-1 and invalid UTF-8 at this place, so the declared charset
      // matters. The hex escape ends before the h, which is not a hex digit.
      c.send(http_answer(200, {{"Content-Type", "text/html; charset=iso-8859-1"}}, "<p>gew\xf6hnlich</p>"));
    } else if (path == "/empty") {
      c.send(http_answer(200, {{"Content-Type", "text/html"}}, EMPTY_PAGE));
    } else if (path == "/pdf") {
      // Promises a body that never comes: reading it would time out.
      c.send("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 1000\r\n\r\n");
      c.hold(5s);
    } else if (path == "/not-modified") {
      c.send(http_answer(304, {}, ""));
    } else if (path == "/moved") {
      c.send(http_answer(301, {{"Location", "/charset"}}, ""));
    } else if (path == "/to-private") {
      c.send(http_answer(302, {{"Location", "http://192.168.1.1/"}}, ""));
    } else if (path == "/damaged-gzip") {
      // The page is sent unpacked under a gzip label. It has no Content-Type, which is accepted as
      // on "/untyped", so the request gets as far as unpacking.
      c.send(http_answer(200, {{"Content-Encoding", "gzip"}}, page));
    } else if (path == "/huge") {
      c.send(http_answer(200, {}, std::string(MAX_FEED_BYTES + 1, ' ')));
    } else if (path == "/stalled") {
      // Six of the promised 5000 bytes arrive, so the client waits in the middle of the body.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<html>");
      c.hold(5s);
    } else if (path == "/hang-up") {
      // closes without an answer
    } else if (path == "/reset") {
      c.reset_on_close();
    } else if (path == "/malformed") {
      // The status code is not a number, so the answer fails before its valid header and body
      // count for anything.
      c.send("HTTP/1.1 20x Fein\r\nContent-Type: text/html\r\n\r\n" + page);
    } else {
      c.send(http_answer(404, {}, "nicht da"));
    }
  }
};

TEST_F(FetchArticleTextTest, ReturnsTheExtractedMainText) {
  const std::string expected = extract_article_text(decode_html(article_page(), "text/html; charset=utf-8"));
  ASSERT_FALSE(expected.empty());
  // Type spelling, a missing type, packing and a redirect must make no difference to the text.
  for (const char* path : {"/charset", "/capitals", "/xhtml", "/untyped", "/gzip", "/moved"}) {
    EXPECT_EQ(fetch(path), expected) << path;
  }
  // The first request is the one for "/charset". Comparing whole vectors also fixes the order of
  // the headers and rules out additional ones.
  const auto request = server.requests().front();
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Host", "page.test:" + std::to_string(server.port())},
      {"User-Agent", "Quarrowind/2.0 (lokaler Feedreader)"},
      {"Accept", "text/html, application/xhtml+xml;q=0.9, */*;q=0.1"},
      {"Accept-Encoding", "gzip"},
  };
  EXPECT_EQ(request.headers, headers);
}

TEST_F(FetchArticleTextTest, DecodesByTheDeclaredCharsetAndMayFindNothing) {
  EXPECT_EQ(fetch("/latin1"), extract_article_text(decode_html("<p>gew\xf6hnlich</p>", "text/html; charset=iso-8859-1")));
  EXPECT_EQ(fetch("/empty"), "");
}

TEST_F(FetchArticleTextTest, FailureTable) {
  // A 304 is a failure here, as the request carries no validators and there is no stored text to
  // fall back on in the result. "/stalled" runs into the time-out but reads as unreachable;
  // fetch_feed has a separate sentence for that.
  const std::pair<std::string, std::string> cases[] = {
      {"/pdf", "Die Originalseite liefert kein HTML."},
      {"/not-modified", "HTTP Fehler 304"},
      {"/missing", "HTTP Fehler 404"},
      {"/to-private", "Lokale oder reservierte Netzwerkziele sind blockiert."},
      {"/damaged-gzip", "Die komprimierte Feedantwort ist beschädigt."},
      {"/huge", "Die Feedantwort ist größer als 4 MB."},
      {"/stalled", "Die Originalseite ist nicht erreichbar."},
      // Every broken exchange reads as an unreachable page.
      {"/hang-up", "Die Originalseite ist nicht erreichbar."},
      {"/reset", "Die Originalseite ist nicht erreichbar."},
      {"/malformed", "Die Originalseite ist nicht erreichbar."},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(failure(path), expected) << path;
}

TEST_F(FetchArticleTextTest, GuardAndUnreachableSources) {
  // Without options the default guard applies, and it refuses the loopback address that the
  // fixture's options admit for page.test.
  EXPECT_EQ(failure_of([] { fetch_article_text("http://127.0.0.1/article"); }),
            "Lokale oder reservierte Netzwerkziele sind blockiert.");
  EXPECT_EQ(failure_of([&] { fetch_article_text("javascript:alert(1)", options); }),
            "Die Feedadresse ist ungültig.");
  int closed_port = 0;
  {
    // This server exists just to obtain a port number; after the block it is destroyed and nothing
    // should be listening there.
    TestServer gone([](TestConnection&) {});
    closed_port = static_cast<int>(gone.port());
  }
  EXPECT_EQ(failure_of([&] {
              fetch_article_text("http://page.test:" + std::to_string(closed_port) + "/", options);
            }),
            "Die Originalseite ist nicht erreichbar.");
}

}  // namespace
}  // namespace quarrowind
