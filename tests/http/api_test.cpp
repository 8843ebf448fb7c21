// The JSON routes against an in-process server with fake fetchers, over raw
// HTTP on loopback.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>

#include "base/errors.h"
#include "http/server.h"
#include "served_store.h"
#include "testing/program.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::body_of;
using testing::header_value;
using testing::status_of;

// Default headers of request(). The trailing CRLF is needed because ServedStore::request appends
// its Content-Length line directly behind this text. A test that passes headers of its own
// replaces this value, so it has to bring its own Host line.
constexpr const char* LOCAL = "Host: 127.0.0.1\r\n";

// Fixture with a served store whose two fetchers are fakes. The fakes run on other threads than
// the test: they record each call under mutex_ and then block as long as their hold flag is set. A
// test raises a flag, starts a refresh or a request, looks at the server while the work hangs, and
// then calls release_feeds().
class ApiTest : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed. The destructor of served_ waits for the
  // refresh to end, so a fetcher still held at that point would block it forever.
  // RefreshSelections ends with held feeds and relies on this call.
  ~ApiTest() override { release_feeds(); }

  // Records the feed and then fails, so a refresh brings no new articles and the seeded ones stay
  // as they are. The id is recorded before the wait so that a test can see a fetch that has begun
  // but not ended.
  FetchResult fetch_feed(const FeedRow& row) {
    std::unique_lock guard(mutex_);
    fetched_feeds_.push_back(row.id);
    changed_.notify_all();
    // The wait gives mutex_ up while it blocks, which lets the test lock it to clear the flag.
    changed_.wait(guard, [&] { return !hold_feeds_; });
    throw FetchError("Die Quelle ist nicht erreichbar.");
  }
  // Answers with page_text_, where an empty text stands for a failed page. The text is read after
  // the wait, so the value that counts is the one present at the release, not at the call.
  std::string fetch_page(const std::string& url) {
    std::unique_lock guard(mutex_);
    page_fetches_.push_back(url);
    changed_.notify_all();
    changed_.wait(guard, [&] { return !hold_pages_; });
    if (page_text_.empty()) throw FetchError("HTTP Fehler 404");
    return page_text_;
  }
  // Lets both kinds of fetch go on, feeds and pages alike. The flags change under mutex_ so that a
  // fetcher between its check and its sleep cannot miss the notification.
  void release_feeds() {
    std::lock_guard guard(mutex_);
    hold_feeds_ = false;
    hold_pages_ = false;
    changed_.notify_all();
  }
  // Call this without holding mutex_ and after any held feeds are released: the running fetchers
  // need both to finish, and otherwise the wait does not end.
  void wait_idle() { refresher_->wait_until_idle(); }

  // Three feeds in two folders with one article each.
  std::vector<std::int64_t> seed() {
    // Beta sits in two folders but is still one feed, so three ids come back. The loop below pairs
    // ids[i] with article i.
    const auto ids = store_->import_subscriptions({{"https://a.example/feed", "Alpha", "", {"Technik"}},
                                                   {"https://b.example/feed", "Beta", "", {"Technik", "News"}},
                                                   {"https://c.example/feed", "Gamma", "", {}}})
                         .feed_ids;
    // The first and third text have 13 and 15 characters and count as teasers. The middle one has
    // 200 and counts as complete; LengthThresholdCountsCharactersWithoutTheDeliveryNotice pins the
    // border at 160.
    const std::string texts[] = {"Kurzer Anriss", std::string(200, 'x'), "Noch ein Anriss"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
      FetchResult result;
      result.feed_id = ids[i];
      result.parsed.title = "Feed";
      result.parsed.items.push_back(ArticleItem{std::string(63, '0') + std::to_string(i), "Artikel " + std::to_string(i),
                                                "https://a.example/" + std::to_string(i),
                                                "2024-05-0" + std::to_string(i + 1) + "T09:30:00Z",
                                                texts[i]});
      store_->save_fetch(result);
    }
    return ids;
  }

  std::string request(const std::string& method, const std::string& target, const std::string& body = "",
                      const std::string& headers = LOCAL) {
    return served_.request(method, target, body, headers);
  }
  static boost::json::value json_of(const std::string& response) { return boost::json::parse(body_of(response)); }
  // Throws when the response has no "error" field, so it suits refused requests only.
  static std::string error_of(const std::string& response) {
    return std::string(json_of(response).at("error").as_string());
  }

  // State shared between the test and the fakes, which touch it only under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_feeds_ = false;
  bool hold_pages_ = false;
  std::vector<std::int64_t> fetched_feeds_;
  std::vector<std::string> page_fetches_;
  std::string page_text_;

  // Last, so that it stops serving and waits for the refresh before the
  // fetchers' state above goes away.
  testing::ServedStore served_{[this](const FeedRow& row) { return fetch_feed(row); },
                               [this](const std::string& url) { return fetch_page(url); }, 300ms};
  // Short names for the members of served_. They are references and so must be declared after it.
  std::shared_ptr<Store>& store_ = served_.store;
  std::shared_ptr<RefreshManager>& refresher_ = served_.refresher;
  std::shared_ptr<QuarrowindServer>& server_ = served_.server;
};

TEST_F(ApiTest, BootstrapReportsTheRefreshSnapshot) {
  // The query string has no meaning for this route and must not keep it from matching.
  const auto empty = json_of(request("GET", "/api/bootstrap?ignored=1"));
  EXPECT_EQ(empty.at("configured"), false);
  EXPECT_TRUE(empty.at("last_refresh").is_null());
  // Comparing the serialized text also pins the order of the fields, which a comparison by key
  // would not.
  EXPECT_EQ(boost::json::serialize(empty.at("refresh")),
            R"({"running":false,"total":0,"done":0,"failed":0,"last_started":"","last_finished":""})");
  seed();
  {
    // With the fetches held, the run cannot finish between start() and the next request, so
    // "running" is true whatever the timing.
    std::lock_guard guard(mutex_);
    hold_feeds_ = true;
  }
  ASSERT_TRUE(refresher_->start());
  const auto during = json_of(request("GET", "/api/bootstrap"));
  EXPECT_EQ(during.at("configured"), true);
  EXPECT_EQ(during.at("refresh").at("running"), true);
  EXPECT_EQ(during.at("refresh").at("total"), 3);
  // The release has to come before wait_idle(), which would otherwise wait for fetchers that
  // nobody wakes.
  release_feeds();
  wait_idle();
  const auto head = request("HEAD", "/api/bootstrap");
  EXPECT_EQ(status_of(head), 200);
  EXPECT_EQ(body_of(head), "");
}

TEST_F(ApiTest, ArticleListLimitAndFilterFromTheQuery) {
  seed();
  struct Case {
    std::string query;
    int status;
    std::size_t items;
  };
  // Limits below 1 are raised to 1, and blanks around the number are dropped: "%20+2+" decodes to
  // "  2 " and gives 2. An empty limit is an error, while an empty mode means the default view. Of
  // two modes the last one wins: unread would give 3 articles, starred gives 0. The search ignores
  // case.
  const Case cases[] = {
      {"", 200, 3},
      {"?limit=0", 200, 1},
      {"?limit=-5", 200, 1},
      {"?limit=2", 200, 2},
      {"?limit=1000", 200, 3},
      {"?limit=%20+2+", 200, 2},
      {"?limit=abc", 400, 0},
      {"?limit=", 400, 0},
      {"?limit=abc&mode=nonsense", 400, 0},
      {"?mode=unread&mode=starred", 200, 0},
      {"?mode=nonsense", 400, 0},
      {"?mode=", 200, 3},
      {"?q=Artikel+1", 200, 1},
      {"?q=artikel%201", 200, 1},
  };
  for (const Case& c : cases) {
    const std::string response = request("GET", "/api/articles" + c.query);
    // ASSERT rather than EXPECT, because the checks below parse the body as an article list.
    ASSERT_EQ(status_of(response), c.status) << c.query;
    if (c.status == 200) {
      EXPECT_EQ(json_of(response).at("items").as_array().size(), c.items) << c.query;
      // "total" counts the matches before the limit is applied: "?limit=2" gives 2 items and a
      // total of 3. In the rows without a limit both numbers are equal, as in "?q=Artikel+1" with
      // 1 and 1.
      EXPECT_EQ(json_of(response).at("total"), c.query.find("limit") != std::string::npos || c.items == 3 ? 3 : c.items)
          << c.query;
    }
  }
  // With both values wrong the limit is reported, so it is checked before the mode.
  EXPECT_EQ(error_of(request("GET", "/api/articles?limit=x&mode=y")), "Das Artikellimit ist ungültig.");
  EXPECT_EQ(error_of(request("GET", "/api/articles?mode=y")), "Die Artikelansicht ist ungültig.");
}

TEST_F(ApiTest, ArticlePathsAndIds) {
  seed();
  const auto first = json_of(request("GET", "/api/articles?limit=250")).at("items").as_array().back();
  const std::int64_t id = first.at("id").as_int64();
  struct Case {
    std::string path;
    int status;
    std::string error;
  };
  // Two kinds of 404. A path of digits reaches the article lookup, where leading zeros are
  // accepted and a number too large for 64 bits is simply an unknown article. Anything else after
  // the slash does not match the route at all. "%31" would decode to "1", but the path is matched
  // undecoded.
  const Case cases[] = {
      {"/api/articles/00" + std::to_string(id), 200, ""},
      {"/api/articles/0", 404, "Der Artikel wurde nicht gefunden."},
      {"/api/articles/99999999999999999999999", 404, "Der Artikel wurde nicht gefunden."},
      {"/api/articles/", 404, "Nicht gefunden."},
      {"/api/articles/1/", 404, "Nicht gefunden."},
      {"/api/articles/1a", 404, "Nicht gefunden."},
      {"/api/articles/%31", 404, "Nicht gefunden."},
  };
  for (const Case& c : cases) {
    const std::string response = request("GET", c.path);
    EXPECT_EQ(status_of(response), c.status) << c.path;
    // An empty error marks the row that succeeds, where error_of() would have no field to read.
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(response), c.error) << c.path;
    }
  }
}

TEST_F(ApiTest, ImportReplacesTheSetAndStartsARefresh) {
  seed();
  const std::string opml =
      R"(<?xml version="1.0"?><opml version="2.0"><body><outline text="Ordner">)"
      R"(<outline text="Alpha" xmlUrl="https://a.example/feed"/><outline text="Neu" xmlUrl="https://n.example/rss"/>)"
      R"(</outline></body></opml>)";
  // The Origin must carry the port the server really listens on, and the system chose that port,
  // so it is asked for at run time.
  const auto response = request("POST", "/api/import", opml,
                                "Host: localhost\r\nOrigin: http://localhost:" + std::to_string(server_->port()) + "\r\n");
  ASSERT_EQ(status_of(response), 202);
  EXPECT_EQ(body_of(response), R"({"imported":2,"folders":1,"refresh_started":true})");
  wait_idle();
  // The seeded set had Alpha, Beta and Gamma. The import names Alpha and Neu, so two rows show
  // that the old feeds were replaced and not added to.
  EXPECT_EQ(store_->feed_rows().size(), 2u);

  {
    std::lock_guard guard(mutex_);
    hold_feeds_ = true;
  }
  // While this run is held, the import is still accepted but cannot start a second refresh, which
  // the answer reports as false.
  ASSERT_TRUE(refresher_->start());
  EXPECT_EQ(body_of(request("POST", "/api/import", opml)), R"({"imported":2,"folders":1,"refresh_started":false})");
  release_feeds();
  wait_idle();

  EXPECT_EQ(status_of(request("POST", "/api/import", "")), 400);
  EXPECT_EQ(status_of(request("POST", "/api/import", "kein xml")), 400);
  RawClient client(server_->port());
  // 2097153 is 2 * 1024 * 1024 + 1, one byte over the limit. No body is sent, so the refusal has
  // to come from the announced length alone.
  client.send(testing::make_request("POST", "/api/import", "Host: localhost\r\nContent-Length: 2097153\r\n"));
  const std::string too_big = client.read_response();
  EXPECT_EQ(status_of(too_big), 400);
  EXPECT_EQ(error_of(too_big), "Die Anfrage ist zu groß.");
  // None of the three refused imports may have removed the feeds of the last good one.
  EXPECT_EQ(store_->feed_rows().size(), 2u);
}

TEST_F(ApiTest, RefreshSelections) {
  const auto ids = seed();
  struct Case {
    std::string body;
    int status;
    std::set<std::int64_t> fetched;  // feeds fetched by the run
  };
  const std::set<std::int64_t> all(ids.begin(), ids.end());
  // A missing list and null select every feed, but an empty list selects none: 200 means that no
  // run was started, 202 that one was. Entries are converted to whole numbers, "2" to 2, true to 1
  // and 3.7 to 3. A number beyond 64 bits is dropped, whereas null, other text or a nested list
  // refuses the whole request.
  const Case cases[] = {
      {"", 202, all},
      {"{}", 202, all},
      {R"({"feed_ids":null})", 202, all},
      {R"({"feed_ids":[)" + std::to_string(ids[0]) + R"(,"2",true,3.7]})", 202, {ids[0], 2, 1, 3}},
      {R"({"feed_ids":[99999999999999999999999]})", 200, {}},
      {R"({"feed_ids":[]})", 200, {}},
      {R"({"feed_ids":"1"})", 400, {}},
      {R"({"feed_ids":[null]})", 400, {}},
      {R"({"feed_ids":["x"]})", 400, {}},
      {R"({"feed_ids":[[1]]})", 400, {}},
      {"[]", 400, {}},
  };
  for (const Case& c : cases) {
    {
      // Forget the feeds of the previous case before the request can start a new run.
      std::lock_guard guard(mutex_);
      fetched_feeds_.clear();
    }
    const std::string response = request("POST", "/api/refresh", c.body);
    EXPECT_EQ(status_of(response), c.status) << c.body;
    // Wait before taking mutex_ below, since the fetchers need it to finish.
    wait_idle();
    std::lock_guard guard(mutex_);
    std::set<std::int64_t> expected;
    // The table lists the ids as converted from the body. Those without a feed in the store are
    // not fetched, so they are taken out of the expectation.
    for (auto id : c.fetched) {
      if (all.count(id)) expected.insert(id);
    }
    // Sets, because neither the order of the fetches nor an id named twice matters here.
    EXPECT_EQ(std::set<std::int64_t>(fetched_feeds_.begin(), fetched_feeds_.end()), expected) << c.body;
  }
  // 251 times the same id. It is refused for the number of entries, which therefore counts before
  // repeated ids could be merged.
  std::string many = R"({"feed_ids":[)";
  for (int i = 0; i < 251; ++i) many += (i ? ",1" : "1");
  many += "]}";
  EXPECT_EQ(error_of(request("POST", "/api/refresh", many)), "Die Feed Auswahl ist ungültig.");

  {
    // Keeps the first run going until the second request has been answered.
    std::lock_guard guard(mutex_);
    hold_feeds_ = true;
  }
  EXPECT_EQ(body_of(request("POST", "/api/refresh")), R"({"started":true})");
  const auto second = request("POST", "/api/refresh");
  EXPECT_EQ(status_of(second), 200);
  EXPECT_EQ(body_of(second), R"({"started":false})");
}

TEST_F(ApiTest, ReadAllAndArticleMarks) {
  seed();
  EXPECT_EQ(error_of(request("POST", "/api/read-all", R"({"mode":"alles"})")), "Die Artikelansicht ist ungültig.");
  EXPECT_EQ(body_of(request("POST", "/api/read-all", R"({"q":"Artikel 1"})")), R"({"updated":1})");
  // Counts the articles that match, including those already read: "Artikel 1" was marked one line
  // earlier, yet the answer is 3 and not 2.
  EXPECT_EQ(body_of(request("POST", "/api/read-all")), R"({"updated":3})");

  const std::int64_t id = json_of(request("GET", "/api/articles")).at("items").as_array()[0].at("id").as_int64();
  const std::string path = "/api/articles/" + std::to_string(id);
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string error;
  };
  // The body is checked before the article is looked up: article 424242 does not exist, but with
  // "ja" as the value the answer is 400, and only a well-formed change gets the 404. An id beyond
  // 64 bits follows the same order.
  const Case cases[] = {
      {path, R"({"read":1})", 400, "read muss wahr oder falsch sein."},
      {path, "", 400, "Es wurde keine Änderung angegeben."},
      {path, "[]", 400, "Die JSON Anfrage muss ein Objekt sein."},
      {"/api/articles/424242", R"({"read":true})", 404, "Der Artikel wurde nicht gefunden."},
      {"/api/articles/424242", R"({"read":"ja"})", 400, "read muss wahr oder falsch sein."},
      {"/api/articles/99999999999999999999999", R"({"read":true})", 404, "Der Artikel wurde nicht gefunden."},
      {"/api/articles/99999999999999999999999", R"({"starred":1})", 400, "starred muss wahr oder falsch sein."},
      {"/api/articles/", R"({"read":true})", 404, "Nicht gefunden."},
      {"/api/bootstrap", R"({"read":true})", 404, "Nicht gefunden."},
  };
  for (const Case& c : cases) {
    const std::string response = request("PATCH", c.path, c.body);
    EXPECT_EQ(status_of(response), c.status) << c.path << " " << c.body;
    EXPECT_EQ(error_of(response), c.error) << c.path << " " << c.body;
  }
  // Both marks change in one request. "read" goes from true, set by read-all above, back to false.
  const auto changed = json_of(request("PATCH", path, R"({"read":false,"starred":true})"));
  EXPECT_EQ(changed.at("read"), false);
  EXPECT_EQ(changed.at("starred"), true);
  EXPECT_EQ(status_of(request("PATCH", path, R"({"read":true})", "Host: localhost\r\nOrigin: null\r\n")), 403);
  // The refused PATCH asked for true, so false shows that the 403 came before any change.
  EXPECT_EQ(json_of(request("GET", path)).at("read"), false);
}

TEST_F(ApiTest, SilentClientsAreDisconnectedWithoutTouchingTheStore) {
  seed();
  // A body announced but never sent: the connection closes, nothing changes.
  RawClient body_missing(server_->port());
  // Announces 20 bytes and sends 2. What did arrive is a complete JSON object, so a server acting
  // on it early would mark all three articles as read.
  body_missing.send(testing::make_request("POST", "/api/read-all", "Host: localhost\r\nContent-Length: 20\r\n", "{}"));
  EXPECT_TRUE(body_missing.closed_by_server(5000ms));
  EXPECT_EQ(json_of(request("GET", "/api/articles?mode=unread")).at("total"), 3);
  // A head that never ends, and a connection that never sends anything.
  RawClient head_missing(server_->port());
  head_missing.send("GET / HTTP/1.1\r\nHost: localhost\r\n");
  RawClient idle(server_->port());
  // The fixture's idle timeout is 300 ms. The 5000 ms are only the upper bound of the wait and
  // leave room for a slow machine.
  EXPECT_TRUE(head_missing.closed_by_server(5000ms));
  EXPECT_TRUE(idle.closed_by_server(5000ms));
}

TEST_F(ApiTest, ShortArticlesAreCompletedOncePerProcess) {
  seed();
  const auto items = json_of(request("GET", "/api/articles")).at("items").as_array();
  std::map<std::string, std::int64_t> ids;
  // Articles are picked by title, so the test depends neither on the order of the list nor on the
  // ids given.
  for (const auto& item : items) ids[std::string(item.at("title").as_string())] = item.at("id").as_int64();
  const std::string teaser = "/api/articles/" + std::to_string(ids["Artikel 0"]);
  const std::string complete = "/api/articles/" + std::to_string(ids["Artikel 1"]);

  // HEAD never fetches and leaves the attempt free.
  EXPECT_EQ(status_of(request("HEAD", teaser)), 200);
  EXPECT_TRUE(page_fetches_.empty());
  // A complete text is never fetched.
  EXPECT_EQ(json_of(request("GET", complete)).at("content").as_string(), std::string(200, 'x'));
  EXPECT_TRUE(page_fetches_.empty());

  // 300 characters against the 13 of the teaser: the page is longer, so it replaces the stored
  // text.
  page_text_ = std::string(300, 'y');
  EXPECT_EQ(json_of(request("GET", teaser)).at("content").as_string(), page_text_);
  EXPECT_EQ(page_fetches_, std::vector<std::string>{"https://a.example/0"});
  EXPECT_EQ(json_of(request("GET", teaser)).at("content").as_string(), page_text_);  // stored now
  EXPECT_EQ(page_fetches_.size(), 1u);
}

TEST_F(ApiTest, LengthThresholdCountsCharactersWithoutTheDeliveryNotice) {
  const auto feed = store_->import_subscriptions({{"https://a.example/feed", "Alpha", "", {}}}).feed_ids[0];
  struct Case {
    std::string content;
    std::string link;
    bool fetched;
  };
  // Each character takes two bytes, so the text has 159 characters but 318 bytes. Counting bytes
  // would take it for complete.
  const std::string umlauts159 = [] {
    std::string text;
    for (int i = 0; i < 159; ++i) text += "\xc3\xa4";
    return text;
  }();
  // The limit is 160 characters. The third text has 181 with its notice line but 150 without it,
  // and so is fetched. The last one is short but has no link to fetch from.
  const Case cases[] = {
      {std::string(160, 'a'), "https://a.example/1", false},
      {umlauts159, "https://a.example/2", true},
      {std::string(150, 'a') + "\nDelivered by PolitePol service", "https://a.example/3", true},
      {"kurz", "", false},
  };
  page_text_ = std::string(400, 'z');
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    FetchResult result;
    result.feed_id = feed;
    result.parsed.title = "Alpha";
    result.parsed.items.push_back(
        ArticleItem{std::string(63, 'b') + std::to_string(i), "T", cases[i].link, "", cases[i].content});
    store_->save_fetch(result);
  }
  const auto list = json_of(request("GET", "/api/articles"));
  for (const auto& item : list.at("items").as_array()) {
    // Taken anew for each article, so the difference below belongs to this one request.
    const std::size_t before = page_fetches_.size();
    const std::string path = "/api/articles/" + std::to_string(item.at("id").as_int64());
    const std::string response = request("GET", path);
    const std::string link(json_of(response).at("link").as_string());
    // The titles are all alike, so the link tells which case the article came from.
    for (const Case& c : cases) {
      if (c.link == link) {
        EXPECT_EQ(page_fetches_.size() - before, c.fetched ? 1u : 0u) << c.content.substr(0, 20);
      }
    }
  }
  // The sum over all cases, which also fails if a short article was absent from the list.
  EXPECT_EQ(page_fetches_.size(), 2u);
}

TEST_F(ApiTest, FailedOrNoLongerPageIsNotTriedAgain) {
  seed();
  const auto items = json_of(request("GET", "/api/articles")).at("items").as_array();
  for (const auto& item : items) {
    if (item.at("title") != "Artikel 2") continue;
    const std::string path = "/api/articles/" + std::to_string(item.at("id").as_int64());
    page_text_ = "";  // the fake answers 404
    EXPECT_EQ(json_of(request("GET", path)).at("content").as_string(), "Noch ein Anriss");
    EXPECT_EQ(json_of(request("GET", path)).at("content").as_string(), "Noch ein Anriss");
    // Two reads, one fetch: a failed attempt counts as the attempt, and the teaser is served both
    // times.
    EXPECT_EQ(page_fetches_.size(), 1u);
  }
}

TEST_F(ApiTest, SimultaneousReadsFetchThePageOnce) {
  seed();
  const auto items = json_of(request("GET", "/api/articles")).at("items").as_array();
  std::string path;
  for (const auto& item : items) {
    if (item.at("title") == "Artikel 0") path = "/api/articles/" + std::to_string(item.at("id").as_int64());
  }
  {
    std::lock_guard guard(mutex_);
    hold_pages_ = true;
    page_text_ = "Gleich lang";  // not longer than the teaser: nothing is stored
  }
  std::string first;
  // This request hangs inside fetch_page until the release below.
  std::thread reader([&] { first = request("GET", path); });
  {
    std::unique_lock guard(mutex_);
    // The second request must not go out before the first one is inside the fetch. Otherwise it
    // could become the one that fetches, and the test thread would block on a hold that only it
    // can release.
    changed_.wait_for(guard, 5s, [&] { return !page_fetches_.empty(); });
  }
  // Answered while the fetch still hangs: the second reader gets the stored teaser at once and
  // does not wait for the first.
  EXPECT_EQ(json_of(request("GET", path)).at("content").as_string(), "Kurzer Anriss");
  // Release before join(), or the reader would never return. "first" is read after the join
  // because the reader thread writes it.
  release_feeds();
  reader.join();
  EXPECT_EQ(json_of(first).at("content").as_string(), "Kurzer Anriss");
  EXPECT_EQ(page_fetches_.size(), 1u);
}

}  // namespace
}  // namespace quarrowind
