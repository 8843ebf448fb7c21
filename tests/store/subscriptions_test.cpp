/*
 * Checks how importing a subscription list replaces the stored one: feeds, folders and links come
 * to match the list, while a feed whose url stays keeps its id, articles and fetch state. Tests
 * import a list, often store fetch results under the returned ids, import again and compare.
 * Results are read back with plain SQL through the fixture's helpers, or through feed_rows and
 * subscriptions. The last test repeats the import and the selection by id with 50,000 feeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "store_fixture.h"

namespace quarrowind {
namespace {

using testing::fetched;
using testing::item;
using testing::subscription;

class SubscriptionsTest : public testing::StoreTest {
 protected:
  // (folder name, feed url) pairs, sorted.
  std::vector<std::pair<std::string, std::string>> links() {
    return store.read([](Connection& c) {
      std::vector<std::pair<std::string, std::string>> result;
      // Inner joins show only existing links: a folder without feeds gives no row, nor does a feed
      // outside any folder. Leftover empty folders are therefore looked for with folder_names().
      Statement s = c.prepare(
          "SELECT folders.name, feeds.url FROM folder_feeds "
          "JOIN folders ON folders.id = folder_feeds.folder_id JOIN feeds ON feeds.id = folder_feeds.feed_id "
          "ORDER BY 1, 2");
      while (s.step()) result.emplace_back(s.text(0), s.text(1));
      return result;
    });
  }

  std::vector<std::string> folder_names() {
    return store.read([](Connection& c) {
      std::vector<std::string> result;
      // Sorted by id rather than by name, so the result also shows the order in which the folders
      // were numbered.
      Statement s = c.prepare("SELECT name FROM folders ORDER BY id");
      while (s.step()) result.push_back(s.text(0));
      return result;
    });
  }
};

TEST_F(SubscriptionsTest, ImportReturnsIdsInListOrderAndCountsDistinctFolderNames) {
  // The urls are deliberately not in alphabetical order, so the checks below can tell list order
  // from url order. Three memberships name only two distinct folders, and the last feed has none.
  const auto result = store.import_subscriptions({
      subscription("https://b.example/feed", "B", {"News", "Tech"}),
      subscription("https://a.example/feed", "A", {"News"}),
      subscription("https://c.example/feed", "C"),
  });
  ASSERT_EQ(result.feed_ids.size(), 3u);
  EXPECT_EQ(result.folder_count, 2u);
  EXPECT_EQ(text("SELECT url FROM feeds WHERE id = ?", result.feed_ids[0]), "https://b.example/feed");
  EXPECT_EQ(text("SELECT url FROM feeds WHERE id = ?", result.feed_ids[1]), "https://a.example/feed");
  EXPECT_EQ(text("SELECT url FROM feeds WHERE id = ?", result.feed_ids[2]), "https://c.example/feed");
  // An import also records in the meta table that the store is configured.
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = 'configured'"), "1");
}

TEST_F(SubscriptionsTest, ImportingTheSameListTwiceChangesNothing) {
  const std::vector<Subscription> list = {
      subscription("https://a.example/feed", "A", {"News", "News / Lokal"}),
      subscription("https://b.example/feed", "B", {"news"}),
  };
  const auto first = store.import_subscriptions(list);
  const auto folders = folder_names();
  const auto before = links();
  const auto second = store.import_subscriptions(list);
  EXPECT_EQ(first.feed_ids, second.feed_ids);
  EXPECT_EQ(first.folder_count, 3u);
  // The count covers the distinct names in the list, not folders newly created: the second import
  // adds none and still reports 3.
  EXPECT_EQ(second.folder_count, 3u);
  EXPECT_EQ(folder_names(), folders);
  EXPECT_EQ(links(), before);
  // A path and a longer path beneath it are two folders; letter case makes another folder.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"News", "https://a.example/feed"},
      {"News / Lokal", "https://a.example/feed"},
      {"news", "https://b.example/feed"},
  };
  // The order is bytewise: "News" precedes the longer "News / Lokal", and capitals sort before
  // small letters.
  EXPECT_EQ(before, expected);
}

TEST_F(SubscriptionsTest, LeftOutFeedLosesArticlesAndEmptyFoldersGo) {
  const auto ids = store
                       .import_subscriptions({
                           subscription("https://a.example/feed", "A", {"Shared", "Only A"}),
                           subscription("https://b.example/feed", "B", {"Shared"}),
                       })
                       .feed_ids;
  // Item numbers stand for article keys: article_id(3) and testing::article_key(3) below both lead
  // to item 3, the one article of feed B.
  store.save_fetch(fetched(ids[0], {item(1, "a1"), item(2, "a2")}));
  store.save_fetch(fetched(ids[1], {item(3, "b1")}));
  set_article(article_id(3), "is_read = 1, is_starred = 1");

  // Feed A is missing from this list, so it goes with its articles. "Only A" loses its last feed
  // and goes too, while "Shared" still holds B.
  const auto result = store.import_subscriptions({subscription("https://b.example/feed", "B", {"Shared"})});
  EXPECT_EQ(result.feed_ids, std::vector<std::int64_t>{ids[1]});
  EXPECT_EQ(integer("SELECT count(*) FROM feeds"), 1);
  EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE feed_id = ?", ids[0]), 0);
  // Read and starred add up to 2 only if both marks survived the import.
  EXPECT_EQ(integer("SELECT is_read + is_starred FROM articles WHERE article_key = ?", testing::article_key(3)), 2);
  EXPECT_EQ(folder_names(), std::vector<std::string>{"Shared"});

  // Moving the last feed out of a folder removes the folder as well.
  store.import_subscriptions({subscription("https://b.example/feed", "B")});
  EXPECT_TRUE(folder_names().empty());
  EXPECT_TRUE(links().empty());
}

TEST_F(SubscriptionsTest, KeptFeedKeepsFetchStateAndArticles) {
  const auto id = store.import_subscriptions({subscription("https://a.example/feed", "A")}).feed_ids[0];
  store.save_fetch(fetched(id, {item(1, "a1", "text")}, "Document title"));
  // Saving an error after a successful fetch must leave the etag and last_modified of that fetch
  // in place; both are checked below.
  store.save_error(id, "Zeitüberschreitung");
  // Noted after both saves, so that any change to the time by the next import would show.
  const std::string checked = text("SELECT last_checked FROM feeds WHERE id = ?", id);

  store.import_subscriptions({subscription("https://a.example/feed", "A again", {"F"})});
  const auto rows = store.feed_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  // The imported title replaces "Document title", which the fetch had stored.
  EXPECT_EQ(rows[0].title, "A again");
  EXPECT_EQ(rows[0].etag, "\"etag\"");
  EXPECT_EQ(rows[0].last_modified, "Wed, 01 May 2024 09:30:00 GMT");
  EXPECT_EQ(rows[0].last_checked, checked);
  EXPECT_EQ(rows[0].error, "Zeitüberschreitung");
  EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE feed_id = ?", id), 1);
}

// For titles the last writer wins, whether import or fetch. Site addresses differ: an empty one in
// an import means "not given" and keeps the stored value, while an empty one from a fetch
// overwrites it.
TEST_F(SubscriptionsTest, TitlesAndSiteAddressesBetweenImportsAndFetches) {
  const std::string url = "https://a.example/feed";
  const auto id = store.import_subscriptions({subscription(url, "From OPML", {}, "https://a.example/")}).feed_ids[0];
  // Both lambdas query the database at each call, so they show the state after the step just
  // before.
  auto site = [&] { return text("SELECT site_url FROM feeds WHERE id = ?", id); };
  auto title = [&] { return text("SELECT title FROM feeds WHERE id = ?", id); };

  store.import_subscriptions({subscription(url, "From OPML")});  // empty site_url keeps the stored one
  EXPECT_EQ(site(), "https://a.example/");
  store.import_subscriptions({subscription(url, "From OPML", {}, "https://a.example/home")});
  EXPECT_EQ(site(), "https://a.example/home");

  // A fetch without items still updates the feed's title and site address.
  store.save_fetch(fetched(id, {}, "From document", ""));
  EXPECT_EQ(title(), "From document");
  EXPECT_EQ(site(), "");
  store.import_subscriptions({subscription(url, "From OPML", {}, "https://a.example/")});
  EXPECT_EQ(title(), "From OPML");
  EXPECT_EQ(site(), "https://a.example/");
}

TEST_F(SubscriptionsTest, EmptyImportRemovesEverything) {
  store.import_subscriptions({subscription("https://a.example/feed", "A", {"F"})});
  // The braces make an empty list, which is a valid import that unsubscribes from everything, not
  // a call without effect.
  const auto result = store.import_subscriptions({});
  EXPECT_TRUE(result.feed_ids.empty());
  EXPECT_EQ(result.folder_count, 0u);
  EXPECT_EQ(integer("SELECT (SELECT count(*) FROM feeds) + (SELECT count(*) FROM folders)"), 0);
}

TEST_F(SubscriptionsTest, SubscriptionsReadBackByIdWithFoldersInNameOrder) {
  // Folder names are given out of order on purpose. The expected result agrees with byte order:
  // "Alpha", then "beta", then "Ärzte", whose first UTF-8 byte is above all ASCII letters.
  store.import_subscriptions({
      subscription("https://a.example/feed", "A", {"beta", "Ärzte", "Alpha"}, "https://a.example/"),
      subscription("https://b.example/feed", "B"),
  });
  const std::vector<Subscription> expected = {
      subscription("https://a.example/feed", "A", {"Alpha", "beta", "Ärzte"}, "https://a.example/"),
      subscription("https://b.example/feed", "B"),
  };
  EXPECT_EQ(store.subscriptions(), expected);
}

TEST_F(SubscriptionsTest, FeedRowsSelection) {
  std::vector<Subscription> list;
  for (int i = 1; i <= 6; ++i) list.push_back(subscription("https://f" + std::to_string(i) + ".example/", "F"));
  const auto ids = store.import_subscriptions(list).feed_ids;

  auto ids_of = [](const std::vector<FeedRow>& rows) {
    std::vector<std::int64_t> result;
    for (const auto& row : rows) result.push_back(row.id);
    return result;
  };
  EXPECT_EQ(ids_of(store.feed_rows()), ids);
  // An empty selection means no feeds, whereas leaving the argument out, as above, means all of
  // them.
  EXPECT_TRUE(store.feed_rows(std::vector<std::int64_t>{}).empty());
  // Repeated ids give one row, unknown ids (999 and -1) are skipped without an error, and rows
  // come back by ascending id, not in the order asked for.
  EXPECT_EQ(ids_of(store.feed_rows(std::vector<std::int64_t>{ids[4], ids[4], 999, ids[1], -1})),
            (std::vector<std::int64_t>{ids[1], ids[4]}));
  const auto row = store.feed_rows(std::vector<std::int64_t>{ids[2]});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].url, "https://f3.example/");
  EXPECT_EQ(row[0].title, "F");
  // An empty last_checked marks a feed for which neither a fetch nor an error has been stored.
  EXPECT_EQ(row[0].last_checked, "");
}

// Far more values than one statement may carry as parameters.
TEST_F(SubscriptionsTest, FiftyThousandFeedsImportAndSelect) {
  constexpr int FEEDS = 50000;
  std::vector<Subscription> list;
  list.reserve(FEEDS);
  for (int i = 0; i < FEEDS; ++i) {
    // The remainder spreads the feeds over 100 folders of 500 each.
    list.push_back(subscription("https://feeds.example/" + std::to_string(i), "Feed " + std::to_string(i),
                                {"Folder " + std::to_string(i % 100)}));
  }
  const auto first = store.import_subscriptions(list);
  ASSERT_EQ(first.feed_ids.size(), static_cast<std::size_t>(FEEDS));
  EXPECT_EQ(first.folder_count, 100u);

  // Replace every second feed by a new one: half stay with their ids, half go.
  std::vector<Subscription> next;
  for (int i = 0; i < FEEDS; ++i) {
    // Odd positions get new feeds without folders. Since i and i % 100 are both even or both odd,
    // the odd-numbered folders lose all their feeds, and 25,000 links remain.
    next.push_back(i % 2 == 0 ? list[i] : subscription("https://other.example/" + std::to_string(i), "Other"));
  }
  const auto second = store.import_subscriptions(next);
  // ASSERT stops at the first changed id instead of reporting thousands of failures.
  for (int i = 0; i < FEEDS; i += 2) ASSERT_EQ(second.feed_ids[i], first.feed_ids[i]);
  EXPECT_EQ(integer("SELECT count(*) FROM feeds"), FEEDS);
  EXPECT_EQ(integer("SELECT count(*) FROM feeds WHERE url LIKE 'https://other.example/%'"), FEEDS / 2);
  EXPECT_EQ(integer("SELECT count(*) FROM folder_feeds"), FEEDS / 2);
  EXPECT_EQ(integer("SELECT count(*) FROM folders"), 50);  // only even-numbered folders keep feeds

  std::vector<std::int64_t> wanted = second.feed_ids;
  wanted.insert(wanted.end(), second.feed_ids.begin(), second.feed_ids.begin() + 100);  // repeated ids
  // The request now holds 50,100 ids in reverse, 100 of them twice. Exactly 50,000 rows in
  // ascending order show that duplicates are dropped and sorting holds across the whole selection.
  std::reverse(wanted.begin(), wanted.end());
  const auto rows = store.feed_rows(wanted);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(FEEDS));
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; }));
}

}  // namespace
}  // namespace quarrowind
