/*
 * Checks what the store answers about a small library built by hand: the overview, the article
 * list, single articles, and the effect of changing marks. Data goes in by the store's own calls,
 * subscriptions first and then fetches for the feed ids these return, and direct SQL then sets the
 * marks and times a test depends on. The expected orders and counts are worked out from those few
 * rows, so a change to the shared articles shifts the numbers in several tests.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "store_fixture.h"

namespace quarrowind {
namespace {

using testing::fetched;
using testing::item;
using testing::subscription;

using testing::id_choice;
// The choice counts as given although it holds no id, so a filter with it must select nothing;
// treating the empty id as no choice would list the whole library.
const IdChoice BEYOND_IDS{true, std::nullopt};  // a number beyond the 64-bit ids

TEST(StoreOverview, EmptyStore) {
  testing::TempDir tmp;
  Store store(tmp / "quarrowind.db");
  const Overview overview = store.overview(RefreshSnapshot{});
  EXPECT_TRUE(overview.folders.empty());
  EXPECT_TRUE(overview.feeds.empty());
  EXPECT_EQ(overview.all, 0);
  EXPECT_EQ(overview.unread, 0);
  EXPECT_EQ(overview.starred, 0);
  EXPECT_FALSE(overview.refresh.running);
  // Without feeds there is no time at all. A store that has feeds, none of them checked yet,
  // answers with an empty string instead, as the next test expects.
  EXPECT_EQ(overview.last_refresh, std::nullopt);
}

// Adds no data, so its tests start from an empty store and build what they need.
class OverviewTest : public testing::StoreTest {};

// Folder ids follow first mention: beta 1, Ärzte 2, Alpha 3, and the second feed joins the
// existing Alpha. The overview sorts by name instead, with Ä after the ASCII letters, so the ids
// come out of order and show that import order is not what is returned.
TEST_F(OverviewTest, FoldersFeedsCountsAndRefreshInOrder) {
  // Feed ids 1..3 and folder ids 1..3 in import order.
  store.import_subscriptions({
      subscription("https://z.example/", "zebra", {"beta", "Ärzte", "Alpha"}),
      subscription("https://a.example/", "Äpfel", {"Alpha"}),
      subscription("https://m.example/", "Mango"),
  });
  // The store does not work these values out: they come back unchanged in overview.refresh. The
  // overview's own last_refresh is separate and is read from the feeds.
  RefreshSnapshot refresh{true, 3, 1, 1, "2024-05-01T09:30:00Z", ""};
  EXPECT_EQ(store.overview(refresh).last_refresh, "");

  store.save_fetch(fetched(1, {item(1, "z1"), item(2, "z2"), item(3, "z3")}, "zebra"));
  store.save_fetch(fetched(2, {item(4, "a1")}, "Äpfel"));
  store.save_error(3, "Der Feed ist ungültig.");
  set_article(article_id(1), "is_read = 1, is_starred = 1");
  set_article(article_id(4), "is_starred = 1");
  store.write([](Connection& c) {
    // The latest time belongs to the middle id, so taking the first or the last feed would give a
    // wrong last_refresh. It is expected back as stored, fraction included.
    c.execute("UPDATE feeds SET last_checked = CASE id WHEN 1 THEN '2024-05-01T10:00:00Z' "
              "WHEN 2 THEN '2024-05-01T11:00:00.500000Z' ELSE '2024-05-01T10:30:00Z' END");
  });

  const Overview overview = store.overview(refresh);
  // The number pairs are all articles, then unread ones. Alpha holds both zebra (3 articles, 1
  // read) and Äpfel (1 article, unread), which gives 4 and 3; beta and Ärzte hold zebra alone, 3
  // and 2.
  const std::vector<FolderOverview> folders = {{3, "Alpha", {4, 3}}, {1, "beta", {3, 2}}, {2, "Ärzte", {3, 2}}};
  const std::vector<FeedOverview> feeds = {{3, "Mango", {}, {0, 0}, "Der Feed ist ungültig."},
                                           {1, "zebra", {1, 2, 3}, {3, 2}, ""},
                                           {2, "Äpfel", {3}, {1, 1}, ""}};
  EXPECT_EQ(overview.folders, folders);
  EXPECT_EQ(overview.feeds, feeds);
  EXPECT_EQ(overview.all, 4);
  EXPECT_EQ(overview.unread, 3);
  EXPECT_EQ(overview.starred, 2);
  EXPECT_TRUE(overview.refresh.running);
  EXPECT_EQ(overview.refresh.total, 3);
  EXPECT_EQ(overview.refresh.done, 1);
  EXPECT_EQ(overview.refresh.failed, 1);
  EXPECT_EQ(overview.refresh.last_started, "2024-05-01T09:30:00Z");
  EXPECT_EQ(overview.refresh.last_finished, "");
  EXPECT_EQ(overview.last_refresh, "2024-05-01T11:00:00.500000Z");
}

// Two feeds with articles whose times and marks are set for each test.
class ArticlesTest : public testing::StoreTest {
 protected:
  // Articles 2 and 4 share a publication time, as do 5 and 6, so their order rests on the id.
  // Article 4 has "Übersicht" only in its content, which a title search must not find.
  void SetUp() override {
    const auto ids = store
                         .import_subscriptions({subscription("https://a.example/", "Tagesnews", {"Nachrichten"}),
                                                subscription("https://b.example/", "Blog", {"Privat"})})
                         .feed_ids;
    news = ids[0];
    blog = ids[1];
    folder_news = integer("SELECT id FROM folders WHERE name = 'Nachrichten'");
    store.save_fetch(fetched(news, {item(1, "Übersicht der Woche", "", "2024-05-03T08:00:00Z"),
                                    item(2, "50% mehr Regen", "", "2024-05-02T08:00:00Z"),
                                    item(3, "Ohne Datum")},
                             "Tagesnews"));
    store.save_fetch(fetched(blog, {item(4, "axb und mehr", "Übersicht im Text", "2024-05-02T08:00:00Z"),
                                    item(5, "a_b Notiz", "", "2024-05-01T08:00:00Z"),
                                    item(6, "Pfad C:\\temp", "", "2024-05-01T08:00:00Z")},
                             "Blog"));
    // Article 3 has no publication time and sorts by when it was stored. A fixed time puts it
    // between article 1 and the pair 2 and 4, whenever the test runs.
    set_article(article_id(3), "inserted_at = '2024-05-02T12:00:00Z'");
  }

  // Titles of the listed articles, in list order.
  std::vector<std::string> titles(const ArticleFilter& filter, std::int64_t limit = 250) {
    std::vector<std::string> result;
    for (const ArticleSummary& entry : store.articles(filter, limit).items) result.push_back(entry.title);
    return result;
  }

  // Takes a limit so that a test can show that the total does not depend on it.
  std::int64_t total(const ArticleFilter& filter, std::int64_t limit = 250) {
    return store.articles(filter, limit).total;
  }

  std::int64_t news = 0, blog = 0, folder_news = 0;
};

TEST_F(ArticlesTest, ListOrderUsesPublishedOrFirstStoredTimeThenId) {
  // 1: 05-03; 3: stored 05-02 12:00; 2 and 4: 05-02 08:00 (4 has the larger id); 5 and 6: 05-01.
  const std::vector<std::string> expected = {"Übersicht der Woche", "Ohne Datum",  "axb und mehr",
                                             "50% mehr Regen",      "Pfad C:\\temp", "a_b Notiz"};
  EXPECT_EQ(titles({}), expected);
  // The limit cuts the list after sorting, while the total still counts all six matches.
  EXPECT_EQ(titles({}, 2), (std::vector<std::string>{"Übersicht der Woche", "Ohne Datum"}));
  EXPECT_EQ(total({}, 2), 6);

  const ArticleList list = store.articles({}, 1);
  const ArticleList expected_list{
      {{article_id(1), "Übersicht der Woche", news, "Tagesnews", "2024-05-03T08:00:00Z", false, false}}, 6};
  EXPECT_EQ(list, expected_list);
}

TEST_F(ArticlesTest, SearchMatchesTitlesLiterallyAndAsciiCaseInsensitively) {
  // Without a feed of its own, a case searches both feeds.
  struct Case {
    const char* search;
    std::vector<std::string> titles;
    IdChoice feed = {};
  };
  // Unescaped, "%" would match all six titles and "a_b" would also find "axb und mehr". The last
  // case picks the blog, imported second and so id 2: "news" occurs only in the other feed's
  // title, and nothing is left.
  const std::vector<Case> cases = {
      {"50%", {"50% mehr Regen"}},
      {"a_b", {"a_b Notiz"}},
      {"C:\\temp", {"Pfad C:\\temp"}},
      {"%", {"50% mehr Regen"}},
      {"übersicht", {}},  // non-ASCII letters match only themselves
      {"ÜBERSICHT", {"Übersicht der Woche"}},  // only the ASCII letters fold
      {"Übersicht", {"Übersicht der Woche"}},  // the text is not searched
      {"OHNE datum", {"Ohne Datum"}},
      {"news", {"Übersicht der Woche", "Ohne Datum", "50% mehr Regen"}},  // feed title
      {"news", {}, id_choice(2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titles(testing::article_filter(ArticleMode::All, c.feed, {}, c.search)), c.titles) << c.search;
  }
}

TEST_F(ArticlesTest, FeedFolderAndModeSelections) {
  set_article(article_id(2), "is_read = 1");
  set_article(article_id(5), "is_starred = 1");
  struct Case {
    ArticleFilter filter;
    std::int64_t total;
  };
  // Conditions add up. With one of six articles read, 5 are unread, 2 of them in the news feed;
  // the blog together with the news folder gives 0, as no article meets both. Id 0 is a choice
  // like any other and must not be taken for "no feed".
  const std::vector<Case> cases = {
      {testing::article_filter(), 6},
      {testing::article_filter(ArticleMode::Unread), 5},
      {testing::article_filter(ArticleMode::Starred), 1},
      {testing::article_filter(ArticleMode::All, id_choice(news)), 3},
      {testing::article_filter(ArticleMode::Unread, id_choice(news)), 2},
      {testing::article_filter(ArticleMode::All, {}, id_choice(folder_news)), 3},
      {testing::article_filter(ArticleMode::All, id_choice(news), id_choice(folder_news)), 3},
      {testing::article_filter(ArticleMode::All, id_choice(blog), id_choice(folder_news)), 0},
      {testing::article_filter(ArticleMode::All, id_choice(0)), 0},
      {testing::article_filter(ArticleMode::All, id_choice(999)), 0},
      {testing::article_filter(ArticleMode::All, {}, BEYOND_IDS), 0},
      {testing::article_filter(ArticleMode::All, BEYOND_IDS), 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(total(cases[i].filter), cases[i].total) << "case " << i;
}

TEST_F(ArticlesTest, ArticleRecordAndUnknownIds) {
  // A second fetch of item 1 updates the stored article: its content was empty after SetUp and
  // must now be the new text.
  store.save_fetch(fetched(news, {item(1, "Übersicht der Woche", "Text\n\nAbsatz", "2024-05-03T08:00:00Z",
                                       "https://a.example/1")},
                           "Tagesnews"));
  const auto id = article_id(1);
  set_article(id, "is_starred = 1");
  const Article expected{{id, "Übersicht der Woche", news, "Tagesnews", "2024-05-03T08:00:00Z", false, true},
                         "https://a.example/1",
                         "Text\n\nAbsatz"};
  EXPECT_EQ(store.article(id), expected);
  // The article is read from its row as the list reads its entries.
  const ArticleFilter by_title = testing::article_filter(ArticleMode::All, {}, {}, "Übersicht der Woche");
  // at() throws if the search finds nothing, where plain indexing of an empty list would be
  // undefined.
  EXPECT_EQ(store.articles(by_title, 1).items.at(0), expected.summary);

  EXPECT_THROW(store.article(999), NotFoundError);
}

TEST_F(ArticlesTest, UpdateArticleOfAnUnknownIdWritesNothing) {
  EXPECT_THROW(store.update_article(999, ArticleChange{true, std::nullopt}), NotFoundError);
  // An empty change has nothing to write, yet the unknown id must still be reported.
  EXPECT_THROW(store.update_article(999, {}), NotFoundError);
  EXPECT_EQ(integer("SELECT sum(is_read) + sum(is_starred) FROM articles"), 0);
  EXPECT_EQ(store.update_article(article_id(1), {}).summary.title, "Übersicht der Woche");  // no marks: no write
  EXPECT_EQ(integer("SELECT sum(is_read) + sum(is_starred) FROM articles"), 0);
}

// A mark left as nullopt keeps its value from the step before, so the three updates build on each
// other. At the end only the read mark of one article is set, and the sum over the table is 1.
TEST_F(ArticlesTest, UpdateArticleSetsOnlyTheGivenMarks) {
  const auto id = article_id(1);
  auto record = store.update_article(id, ArticleChange{std::nullopt, true}).summary;
  EXPECT_EQ(record.read, false);
  EXPECT_EQ(record.starred, true);
  record = store.update_article(id, ArticleChange{true, std::nullopt}).summary;
  EXPECT_EQ(record.read, true);
  EXPECT_EQ(record.starred, true);
  record = store.update_article(id, ArticleChange{true, false}).summary;  // unchanged read still matches
  EXPECT_EQ(record.read, true);
  EXPECT_EQ(record.starred, false);
  EXPECT_EQ(record.title, "Übersicht der Woche");
  EXPECT_EQ(integer("SELECT sum(is_read) + sum(is_starred) FROM articles"), 1);
}

// The calls build on each other. Starred matches 4 and 5 and makes 5 read; unread in the news feed
// then matches 2 and 3. That leaves only article 6 unread, hence the count of 1 before the
// unfiltered call, which matches all six.
TEST_F(ArticlesTest, MarkReadCountsMatchedArticles) {
  set_article(article_id(1), "is_read = 1");
  set_article(article_id(4), "is_starred = 1, is_read = 1");
  set_article(article_id(5), "is_starred = 1");
  EXPECT_EQ(store.mark_read(testing::article_filter(ArticleMode::Starred)), 2);  // already read ones count
  EXPECT_EQ(store.mark_read(testing::article_filter(ArticleMode::Unread, id_choice(news))), 2);
  EXPECT_EQ(store.mark_read(testing::article_filter(ArticleMode::All, {}, {}, "nichts dergleichen")), 0);
  EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 0"), 1);
  EXPECT_EQ(store.mark_read({}), 6);
  EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 0"), 0);
}

// 300 articles are more than the 250 the list tests ask for, so a list limit slipping into
// mark_read would show. Two thirds are read beforehand: the result counts all 300 matches, not the
// 100 that change.
TEST_F(OverviewTest, MarkReadHasNoLimit) {
  const auto feed = store.import_subscriptions({subscription("https://a.example/", "A")}).feed_ids[0];
  std::vector<ArticleItem> items;
  for (int i = 0; i < 300; ++i) items.push_back(item(i, "Artikel " + std::to_string(i)));
  store.save_fetch(fetched(feed, items));
  store.write([](Connection& c) { c.execute("UPDATE articles SET is_read = 1 WHERE id % 3 <> 0"); });
  ASSERT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 0"), 100);
  EXPECT_EQ(store.mark_read(testing::article_filter()), 300);
  EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 1"), 300);
}

}  // namespace
}  // namespace quarrowind
