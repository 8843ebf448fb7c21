// The article list, its count and mark_read against the list as the query
// rules define it (listed_by_rules.h) on a randomised library: read and
// starred marks, feeds and folders of every size, title searches, articles
// without a publication time and with equal sort times, and articles whose
// feed is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "listed_by_rules.h"
#include "store_fixture.h"

namespace quarrowind {
namespace {

using testing::id_choice;

constexpr int FEEDS = 48;
constexpr int ARTICLES = 4000;

// Titles of feeds and articles are put together from these. Some hold characters special to LIKE
// ("%", "_" and the backslash), and "axb" is what an unescaped "a_b" would match by mistake.
const std::vector<std::string> WORDS = {"News", "Übersicht", "50% Rabatt", "a_b", "axb", "Klima", "Sport",
                                         "Wetter", "C:\\temp", "Börse", "neu", "Alpen"};

// Fills the tables by SQL instead of through fetches, which lets it choose ids, times and marks
// freely, and then compares the store's answers with listed_by_rules on the same data.
class RandomLibraryTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    // The fixed seed builds the same library on every run, so a failure can be repeated.
    std::mt19937 random(20240501);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    store.write([&](Connection& c) {
      // Feed ids with gaps; feed 1 is large, later ones small.
      Statement feed = c.prepare("INSERT INTO feeds (id, url, title) VALUES (?, ?, ?)");
      for (int i = 1; i <= FEEDS; ++i) {
        // Every fifth feed gets an odd id, the others twice their number: 2, 4, 6, 8, 17, 12 and
        // so on. Ids stay distinct, and 3 never occurs, which the filters use as an unknown feed.
        const int id = i * 2 + (i % 5 == 0 ? 7 : 0);
        feed_ids.push_back(id);
        feed.bind_all(id, "https://f" + std::to_string(id) + ".example/", WORDS[i % WORDS.size()] + " Feed " +
                                                                           std::to_string(id));
        feed.run();
        // SQLite refuses new values for a statement that has run and was not reset.
        feed.reset();
      }
      c.execute("INSERT INTO folders (id, name) VALUES (1, 'Groß'), (2, 'klein'), (3, 'leer'), (4, 'beide')");
      Statement link = c.prepare("INSERT INTO folder_feeds (folder_id, feed_id) VALUES (?, ?)");
      const auto add_link = [&](int folder, std::int64_t feed_id) {
        link.bind_all(folder, feed_id).run();
        link.reset();
      };
      // Folder 1 gets 40 of the 48 feeds, folder 2 gets seven (indexes 3, 10, 17 up to 45), folder
      // 4 the first two, and folder 3 stays empty.
      for (std::size_t i = 0; i < feed_ids.size(); ++i) {
        if (i % 6 != 5) add_link(1, feed_ids[i]);
        if (i % 7 == 3) add_link(2, feed_ids[i]);
        if (i < 2) add_link(4, feed_ids[i]);
      }
      Statement article = c.prepare(
          "INSERT INTO articles (feed_id, article_key, title, content, published, inserted_at, is_read, is_starred) "
          "VALUES (?, ?, ?, 'Text', ?, ?, ?, ?)");
      for (int n = 0; n < ARTICLES; ++n) {
        // A third of the articles go straight to the first feed, which ends up with about 1390 of
        // the 4000; the others get about 55 each.
        const int feed_index = pick(3) == 0 ? 0 : pick(FEEDS);
        // Few distinct times, so that equal sort times are common and an
        // undated article's first-stored time often equals a publication time.
        const std::string time = "2024-05-" + std::to_string(10 + pick(20)) + "T0" + std::to_string(pick(3)) +
                                 ":00:00Z";
        // The feed at index 5 has undated articles only, so its whole list is sorted by the time
        // first stored.
        const bool undated = pick(7) == 0 || (feed_index == 5);
        // Dated articles are stored on June 1, later than any publication time here, so sorting
        // them by the wrong column would change the order. About three in ten are unread and one
        // in twenty is starred.
        article.bind_all(feed_ids[static_cast<std::size_t>(feed_index)], testing::article_key(n),
                         WORDS[static_cast<std::size_t>(pick(static_cast<int>(WORDS.size())))] + " " +
                             WORDS[static_cast<std::size_t>(pick(static_cast<int>(WORDS.size())))] + " " +
                             std::to_string(n),
                         undated ? "" : time, undated ? time : "2024-06-01T00:00:00Z", pick(10) < 3 ? 0 : 1,
                         pick(20) == 0 ? 1 : 0);
        article.run();
        article.reset();
      }
      c.execute("DELETE FROM articles WHERE id % 97 = 13");  // gaps in the ids
    });
  }

  // A filter with a text that names it in failure messages.
  struct NamedFilter {
    ArticleFilter filter;
    std::string name;
  };

  // Combines 3 modes, 11 places and 8 searches into 264 filters. It reads feed_ids, so SetUp must
  // have run.
  std::vector<NamedFilter> filters() const {
    std::vector<NamedFilter> result;
    const std::vector<std::pair<ArticleMode, std::string>> modes = {{ArticleMode::All, ""},
                                                                    {ArticleMode::Unread, "unread"},
                                                                    {ArticleMode::Starred, "starred"}};
    struct Place {
      IdChoice feed;
      IdChoice folder;
    };
    // The first feed is not in folder 2, so that pair must select nothing, while the second feed
    // with folder 4 does overlap. Index 9 is the feed that the test with missing feeds deletes.
    const std::vector<Place> places = {{},
                                       {id_choice(feed_ids[0]), {}},
                                       {id_choice(feed_ids[5]), {}},
                                       {id_choice(feed_ids[9]), {}},
                                       {id_choice(3), {}},
                                       {{}, id_choice(1)},
                                       {{}, id_choice(2)},
                                       {{}, id_choice(3)},
                                       {id_choice(feed_ids[1]), id_choice(4)},
                                       {id_choice(feed_ids[0]), id_choice(2)},
                                       {{true, std::nullopt}, {}}};  // beyond the 64-bit ids
    // "Feed 1" occurs only in feed titles, those of ids 12, 14, 16, 17 and 18. "übersicht" finds
    // nothing, because LIKE folds ASCII letters only and the stored word begins with a capital Ü.
    const std::vector<std::string> searches = {"", "news", "50%", "a_b", "Feed 1", "übersicht", "zzz", "C:\\temp"};
    for (const auto& [mode, mode_name] : modes) {
      for (std::size_t place = 0; place < places.size(); ++place) {
        for (const std::string& search : searches) {
          result.push_back({{mode, places[place].feed, places[place].folder, search},
                            "mode " + mode_name + ", place " + std::to_string(place) + ", q " + search});
        }
      }
    }
    return result;
  }

  // The list as the query rules define it: ids in order, and the total.
  std::pair<std::vector<std::int64_t>, std::int64_t> reference(const ArticleFilter& filter, std::int64_t limit) {
    return ids_and_total(store.read([&](Connection& c) { return testing::listed_by_rules(c, filter, limit); }));
  }

  // Reduces a list to what is compared: which articles, in which order, and the total. Titles and
  // marks of the entries take no part.
  static std::pair<std::vector<std::int64_t>, std::int64_t> ids_and_total(const ArticleList& list) {
    std::vector<std::int64_t> ids;
    for (const ArticleSummary& item : list.items) ids.push_back(item.id);
    return {ids, list.total};
  }

  std::pair<std::vector<std::int64_t>, std::int64_t> listed(const ArticleFilter& filter, std::int64_t limit) {
    return ids_and_total(store.articles(filter, limit));
  }

  void expect_lists_as_joined_query() {
    for (const auto& [filter, name] : filters()) {
      // Small limits cut through runs of equal sort times, where only the descending id decides
      // which article is still listed. The total must be the same for all three.
      for (const std::int64_t limit : {1, 7, 250}) {
        EXPECT_EQ(listed(filter, limit), reference(filter, limit)) << name << " limit " << limit;
      }
    }
  }

  // In order of insertion, not sorted: index 4 holds id 17 and index 5 holds 12.
  std::vector<std::int64_t> feed_ids;
};

TEST_F(RandomLibraryTest, ListsAndTotalsAsTheJoinedQuery) { expect_lists_as_joined_query(); }

TEST_F(RandomLibraryTest, ListsAndTotalsAsTheJoinedQueryWithMissingFeeds) {
  // Written as another program might: without foreign keys, a feed goes and
  // leaves its articles behind.
  store.read([&](Connection& c) {
    c.execute("PRAGMA foreign_keys = OFF");
    c.execute(("DELETE FROM feeds WHERE id = " + std::to_string(feed_ids[9])).c_str());
    c.execute("PRAGMA foreign_keys = ON");
  });
  // Without articles left behind, the comparison would only repeat the test above. Both sides must
  // leave such articles out of the list and the total, since the rules join each article with its
  // feed.
  ASSERT_GT(integer("SELECT count(*) FROM articles WHERE feed_id NOT IN (SELECT id FROM feeds)"), 0);
  expect_lists_as_joined_query();
}

// The filters run one after another on the same library, and each call leaves fewer unread
// articles for the next. The expected numbers are therefore taken afresh before every call.
TEST_F(RandomLibraryTest, MarkReadCountsAndMarksAsTheJoinedQuery) {
  const std::vector<NamedFilter> chosen = {
      {testing::article_filter(ArticleMode::All, {}, id_choice(1), "a_b"), "q a_b, folder 1"},
      {testing::article_filter(ArticleMode::All, id_choice(feed_ids[9])), "feed 9"},
      {testing::article_filter(ArticleMode::Starred), "starred"},
      {testing::article_filter(ArticleMode::Unread, {}, id_choice(2)), "unread, folder 2"},
      {testing::article_filter(ArticleMode::All, {}, {}, "news"), "q news"},
      {testing::article_filter(ArticleMode::All, {}, id_choice(1)), "folder 1"},
      {testing::article_filter(ArticleMode::All, id_choice(3)), "feed id 3"},
      {{}, "all"}};
  for (const auto& [filter, name] : chosen) {
    // Called without a limit, so the items are complete and the unread ones among them can be
    // counted.
    const ArticleList selected = store.read([&](Connection& c) { return testing::listed_by_rules(c, filter); });
    const std::int64_t matched = selected.total;
    const std::int64_t unread_before = integer("SELECT count(*) FROM articles WHERE is_read = 0");
    const auto unread_matched =
        std::count_if(selected.items.begin(), selected.items.end(), [](const ArticleSummary& a) { return !a.read; });
    EXPECT_EQ(store.mark_read(filter), matched) << name;
    // The result of mark_read includes articles that were read already, but the number of unread
    // ones may fall only by those the filter matched. A larger drop would mean that others were
    // marked too.
    EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 0"), unread_before - unread_matched) << name;
  }
}

}  // namespace
}  // namespace quarrowind
