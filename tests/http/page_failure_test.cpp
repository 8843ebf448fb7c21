// The article route with the real page request against local page servers
// that break the exchange: the stored article is answered and the page is
// not tried again.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <thread>

#include "base/errors.h"
#include "fetch/fetch_article_text.h"
#include "fetch/local_hosts.h"
#include "fetch/test_server.h"
#include "http/server.h"
#include "served_store.h"
#include "testing/program.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;

class PageFailureTest : public ::testing::Test {
 protected:
  // One article with a short text whose link points at the page server.
  std::int64_t add_teaser(const std::string& path) {
    const auto feed = store_->import_subscriptions({{"https://a.example/feed", "Alpha", "", {}}}).feed_ids[0];
    FetchResult result;
    result.feed_id = feed;
    result.parsed.title = "Alpha";
    const std::string link = "http://page.test:" + std::to_string(pages_.port()) + path;
    // The counter keeps keys distinct within a test: the first ends in a1, the second in a2, both
    // 64 characters long. The query below finds the new row by this key.
    const std::string key = std::string(63, 'a') + std::to_string(++articles_);
    result.parsed.items.push_back(ArticleItem{key, "Titel", link, "", "Kurzer Anriss"});
    store_->save_fetch(result);
    return store_->read([&](Connection& c) {
      Statement id = c.prepare("SELECT id FROM articles WHERE article_key = ?");
      id.bind_all(key);
      id.step();
      return id.integer(0);
    });
  }

  std::string get(std::int64_t id) { return served_.request("GET", "/api/articles/" + std::to_string(id)); }

  testing::TestServer pages_{[](testing::TestConnection& c) {
    if (c.request().target == "/reset") {
      c.reset_on_close();  // the request was read; the answer is a reset
    } else {
      c.send("HTTP/1.1 2xx Fein\r\nContent-Type: text/html\r\n\r\n<p>Text</p>");
    }
  }};
  testing::ServedStore served_{
      [](const FeedRow&) -> FetchResult { throw FetchError("Die Quelle ist nicht erreichbar."); },
      [options = testing::local_options({{"page.test", {"127.0.0.1"}}}, 2000ms)](const std::string& url) {
        return fetch_article_text(url, options);
      }};
  std::shared_ptr<Store>& store_ = served_.store;
  int articles_ = 0;
};

TEST_F(PageFailureTest, BrokenPageAnswersTheStoredArticleOnce) {
  for (const char* path : {"/reset", "/malformed"}) {
    SCOPED_TRACE(path);
    const std::int64_t id = add_teaser(path);
    // pages_ serves both paths and keeps counting, so only the difference from here on is
    // meaningful.
    const int connections_before = pages_.connections();
    // Both rounds must return the teaser, but only the first may contact the page server. The
    // status check is an ASSERT because the body is parsed as JSON right after it.
    for (int i = 0; i < 2; ++i) {
      const std::string response = get(id);
      ASSERT_EQ(testing::status_of(response), 200);
      EXPECT_EQ(boost::json::parse(testing::body_of(response)).at("content"), "Kurzer Anriss");
    }
    EXPECT_EQ(pages_.connections() - connections_before, 1);  // the failed attempt stays recorded
  }
}

}  // namespace
}  // namespace quarrowind
