// The article list, its count and mark_read against the plain joined query
// on a randomised database large enough that every way of finding articles
// is taken: walks of the read, feed and date indexes, row visits of small
// sets, title scans, articles without a publication time and equal sort
// times, and articles whose feed is missing.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <random>
#include <string>
#include <vector>

#include "store/article_filter.h"
#include "store_fixture.h"

namespace quarrowind {
namespace {

constexpr int kFeeds = 48;
constexpr int kArticles = 4000;

// Several words serve the searches in filters(): 50% and a_b contain LIKE wildcards, axb is what
// an unescaped a_b would match too, and C:\\temp holds a single backslash once the compiler has
// read it.
const std::vector<std::string> kWords = {"News", "Übersicht", "50% Rabatt", "a_b", "axb", "Klima", "Sport",
                                         "Wetter", "C:\\temp", "Börse", "neu", "Alpen"};

class ArticleFinderTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    // The fixed seed gives repeated runs of one build the same rows, so a filter reported as
    // failing can be tried again.
    std::mt19937 random(20240501);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    store.write([&](Connection& c) {
      // Feed ids with gaps; feed 1 is large, later ones small.
      Statement feed = c.prepare("INSERT INTO feeds (id, url, title) VALUES (?, ?, ?)");
      for (int i = 1; i <= kFeeds; ++i) {
        // The ids run 2, 4, 6, 8, 17, 12 and so on: each fifth one is odd and moved up by 7, so
        // they do not rise with insertion order. Id 3 stays free, which filters() needs for a feed
        // that does not exist.
        const int id = i * 2 + (i % 5 == 0 ? 7 : 0);
        feed_ids.push_back(id);
        feed.bind_all(id, "https://f" + std::to_string(id) + ".example/", kWords[i % kWords.size()] + " Feed " +
                                                                           std::to_string(id));
        feed.run();
        // Once a statement has been stepped, SQLite takes new bindings only after a reset.
        feed.reset();
      }
      c.execute("INSERT INTO folders (id, name) VALUES (1, 'Groß'), (2, 'klein'), (3, 'leer'), (4, 'beide')");
      Statement link = c.prepare("INSERT INTO folder_feeds (folder_id, feed_id) VALUES (?, ?)");
      const auto add_link = [&](int folder, std::int64_t feed_id) {
        link.bind_all(folder, feed_id).run();
        link.reset();
      };
      for (std::size_t i = 0; i < feed_ids.size(); ++i) {
        // By index, folder 1 gets 40 of the 48 feeds, folder 2 gets seven (3, 10, 17 up to 45),
        // folder 4 the first two, and folder 3 stays empty. Folders overlap: index 3 is in both 1
        // and 2.
        if (i % 6 != 5) add_link(1, feed_ids[i]);
        if (i % 7 == 3) add_link(2, feed_ids[i]);
        if (i < 2) add_link(4, feed_ids[i]);
      }
      Statement article = c.prepare(
          "INSERT INTO articles (feed_id, article_key, title, content, published, inserted_at, is_read, is_starred) "
          "VALUES (?, ?, ?, 'Text', ?, ?, ?, ?)");
      for (int n = 0; n < kArticles; ++n) {
        // A third of the articles go straight to index 0 and the rest are spread over all 48
        // feeds, so the first feed ends up with about 1,390 and each other one with about 55.
        const int feed_index = pick(3) == 0 ? 0 : pick(kFeeds);
        // Few distinct times, so that equal sort times are common and an
        // undated article's first-stored time often equals a publication time.
        const std::string time = "2024-05-" + std::to_string(10 + pick(20)) + "T0" + std::to_string(pick(3)) +
                                 ":00:00Z";
        // Index 5 gets undated articles only, so the list of that feed is ordered by inserted_at
        // alone.
        const bool undated = pick(7) == 0 || (feed_index == 5);
        // Dated rows get one common inserted_at, later than every publication time, so ordering
        // them by that column instead of published would give a different list.
        article.bind_all(feed_ids[static_cast<std::size_t>(feed_index)], testing::article_key(n),
                         kWords[static_cast<std::size_t>(pick(static_cast<int>(kWords.size())))] + " " +
                             kWords[static_cast<std::size_t>(pick(static_cast<int>(kWords.size())))] + " " +
                             std::to_string(n),
                         undated ? "" : time, undated ? time : "2024-06-01T00:00:00Z", pick(10) < 3 ? 0 : 1,
                         pick(20) == 0 ? 1 : 0);
        article.run();
        article.reset();
      }
      c.execute("DELETE FROM articles WHERE id % 97 = 13");  // gaps in the ids
    });
  }

  // Combines 4 modes, 11 places and 8 searches into 352 JSON filters. Empty parts are left out:
  // three empty ones give {}, and no mode with the first feed and the first real search gives
  // {"feed": 2, "q": "news"}.
  std::vector<std::string> filters() const {
    std::vector<std::string> result;
    const std::vector<std::string> modes = {"", R"("mode": "unread")", R"("mode": "starred")", R"("mode": "all")"};
    // The feed at index 1 is in folder 4, but the one at index 0 is not in folder 2, so one pair
    // agrees and the other contradicts itself. The last value has 20 digits, more than a 64-bit
    // integer holds.
    const std::vector<std::string> places = {"",
                                             R"("feed": )" + std::to_string(feed_ids[0]),
                                             R"("feed": )" + std::to_string(feed_ids[5]),
                                             R"("feed": )" + std::to_string(feed_ids[9]),
                                             R"("feed": 3)",
                                             R"("folder": 1)",
                                             R"("folder": 2)",
                                             R"("folder": 3)",
                                             R"("folder": 4, "feed": )" + std::to_string(feed_ids[1]),
                                             R"("folder": 2, "feed": )" + std::to_string(feed_ids[0]),
                                             R"("feed": "99999999999999999999")"};
    // "Feed 1" occurs in feed titles but in no article title, and zzz in neither. The small ü
    // differs from the stored Ü in a case that SQLite's built-in LIKE does not fold.
    const std::vector<std::string> searches = {"", R"("q": "news")", R"("q": "50%")", R"("q": "a_b")",
                                               R"("q": "Feed 1")", R"("q": "übersicht")", R"("q": "zzz")",
                                               R"("q": "C:\\temp")"};
    for (const auto& mode : modes) {
      for (const auto& place : places) {
        for (const auto& search : searches) {
          std::string json = "{";
          for (const std::string* part : {&mode, &place, &search}) {
            if (part->empty()) continue;
            if (json.size() > 1) json += ", ";
            json += *part;
          }
          result.push_back(json + "}");
        }
      }
    }
    return result;
  }

  // The list as the joined query gives it: ids in order, and the total.
  std::pair<std::vector<std::int64_t>, std::int64_t> reference(const std::string& json, std::int64_t limit,
                                                               const std::string& also = "") {
    // The condition is pasted into the query below, so table aliases it uses have to be declared
    // there. The text in also follows it directly and must therefore start with AND and bring no
    // parameters of its own.
    const auto condition = detail::filters(boost::json::parse(json).as_object());
    return store.read([&](Connection& c) {
      const std::string from =
          " FROM articles AS a JOIN feeds AS f ON f.id = a.feed_id WHERE " + condition.sql + also;
      Statement count = c.prepare("SELECT count(*)" + from);
      detail::bind_values(count, condition.params);
      count.step();
      Statement rows = c.prepare("SELECT a.id" + from +
                                 " ORDER BY CASE WHEN a.published <> '' THEN a.published ELSE a.inserted_at END "
                                 "DESC, a.id DESC LIMIT ?");
      detail::bind_values(rows, condition.params);
      // SQLite numbers parameters from 1, so the limit comes right after the condition's values:
      // with two of them it is number 3.
      rows.bind(static_cast<int>(condition.params.size()) + 1, limit);
      std::vector<std::int64_t> ids;
      while (rows.step()) ids.push_back(rows.integer(0));
      return std::make_pair(ids, count.integer(0));
    });
  }

  std::pair<std::vector<std::int64_t>, std::int64_t> listed(const std::string& json, std::int64_t limit) {
    const auto list = store.articles(boost::json::parse(json).as_object(), limit);
    std::vector<std::int64_t> ids;
    for (const auto& item : list.at("items").as_array()) ids.push_back(item.at("id").as_int64());
    return {ids, list.at("total").as_int64()};
  }

  void expect_lists_as_joined_query() {
    for (const std::string& json : filters()) {
      // The total must not depend on the limit. 250 is more than a small feed holds and far less
      // than the whole table, so both complete and cut-off lists are compared.
      for (const std::int64_t limit : {1, 7, 250}) {
        EXPECT_EQ(listed(json, limit), reference(json, limit)) << json << " limit " << limit;
      }
    }
  }

  std::vector<std::int64_t> feed_ids;
};

TEST_F(ArticleFinderTest, ListsAndTotalsAsTheJoinedQuery) { expect_lists_as_joined_query(); }

TEST_F(ArticleFinderTest, ListsAndTotalsAsTheJoinedQueryWithMissingFeeds) {
  // Written as another program might: without foreign keys, a feed goes and
  // leaves its articles behind.
  store.read([&](Connection& c) {
    c.execute("PRAGMA foreign_keys = OFF");
    c.execute(("DELETE FROM feeds WHERE id = " + std::to_string(feed_ids[9])).c_str());
    // The setting belongs to the connection, not to this block, so it has to be switched back.
    c.execute("PRAGMA foreign_keys = ON");
  });
  // Without orphans the comparison below would merely repeat the previous test.
  ASSERT_GT(integer("SELECT count(*) FROM articles WHERE feed_id NOT IN (SELECT id FROM feeds)"), 0);
  expect_lists_as_joined_query();
}

TEST_F(ArticleFinderTest, MarkReadCountsAndMarksAsTheJoinedQuery) {
  const std::vector<std::string> chosen = {
      R"({"q": "a_b", "folder": 1})",   R"({"feed": )" + std::to_string(feed_ids[9]) + "}",
      R"({"mode": "starred"})",         R"({"folder": 2, "mode": "unread"})",
      R"({"q": "news"})",               R"({"folder": 1})",
      R"({"feed": 3})",                 R"({})"};
  // The cases share one database and their marks add up, so the counts are taken afresh each time.
  // The empty filter comes last because it leaves nothing unread for a later case to change.
  for (const std::string& json : chosen) {
    // Limit 0 returns no ids, but the total is counted by its own query. It has to be taken before
    // mark_read, since a filter on unread articles matches fewer rows afterwards.
    const std::int64_t matched = reference(json, 0).second;
    const std::int64_t unread_before = integer("SELECT count(*) FROM articles WHERE is_read = 0");
    const std::int64_t unread_matched = reference(json, 0, " AND a.is_read = 0").second;
    // The result counts all matching articles, including those already read; only the unread ones
    // among them lower the count checked next.
    EXPECT_EQ(store.mark_read(boost::json::parse(json).as_object()), matched) << json;
    EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 0"), unread_before - unread_matched) << json;
  }
}

}  // namespace
}  // namespace quarrowind
