#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "base/errors.h"
#include "store_fixture.h"

namespace quarrowind {
namespace {

using testing::fetched;
using testing::item;
using testing::subscription;

boost::json::object json(const std::string& text) { return boost::json::parse(text).as_object(); }

template <typename Fn>
std::string input_error(Fn&& fn) {
  try {
    fn();
  } catch (const InputError& e) {
    return e.what();
  }
  return "no InputError";
}

TEST(StoreOverview, EmptyStore) {
  testing::TempDir tmp;
  Store store(tmp / "quarrowind.db");
  RefreshSnapshot refresh;
  EXPECT_EQ(boost::json::serialize(store.bootstrap(refresh)),
            R"({"configured":false,"folders":[],"feeds":[],"counts":{"all":0,"unread":0,"starred":0},)"
            R"("refresh":{"running":false,"total":0,"done":0,"failed":0,"last_started":"","last_finished":""},)"
            R"("last_refresh":null})");
}

class OverviewTest : public testing::StoreTest {};

TEST_F(OverviewTest, FoldersFeedsCountsAndRefreshInOrder) {
  // Feed ids 1..3 and folder ids 1..3 in import order.
  store.import_subscriptions({
      subscription("https://z.example/", "zebra", {"beta", "Ärzte", "Alpha"}),
      subscription("https://a.example/", "Äpfel", {"Alpha"}),
      subscription("https://m.example/", "Mango"),
  });
  RefreshSnapshot refresh{true, 3, 1, 1, "2024-05-01T09:30:00Z", ""};
  EXPECT_EQ(boost::json::serialize(store.bootstrap(refresh)["last_refresh"]), R"("")");

  store.save_fetch(fetched(1, {item(1, "z1"), item(2, "z2"), item(3, "z3")}, "zebra"));
  store.save_fetch(fetched(2, {item(4, "a1")}, "Äpfel"));
  store.save_error(3, "Der Feed ist ungültig.");
  set_article(article_id(1), "is_read = 1, is_starred = 1");
  set_article(article_id(4), "is_starred = 1");
  store.write([](Connection& c) {
    c.execute("UPDATE feeds SET last_checked = CASE id WHEN 1 THEN '2024-05-01T10:00:00Z' "
              "WHEN 2 THEN '2024-05-01T11:00:00.500000Z' ELSE '2024-05-01T10:30:00Z' END");
  });

  EXPECT_EQ(boost::json::serialize(store.bootstrap(refresh)),
            R"({"configured":true,)"
            R"("folders":[{"id":3,"name":"Alpha","unread":3,"total":4},)"
            R"({"id":1,"name":"beta","unread":2,"total":3},)"
            R"({"id":2,"name":"Ärzte","unread":2,"total":3}],)"
            R"("feeds":[{"id":3,"title":"Mango","folder_ids":[],"unread":0,"total":0,"error":"Der Feed ist ungültig."},)"
            R"({"id":1,"title":"zebra","folder_ids":[1,2,3],"unread":2,"total":3,"error":""},)"
            R"({"id":2,"title":"Äpfel","folder_ids":[3],"unread":1,"total":1,"error":""}],)"
            R"("counts":{"all":4,"unread":3,"starred":2},)"
            R"("refresh":{"running":true,"total":3,"done":1,"failed":1,)"
            R"("last_started":"2024-05-01T09:30:00Z","last_finished":""},)"
            R"("last_refresh":"2024-05-01T11:00:00.500000Z"})");
}

// Two feeds with articles whose times and marks are set for each test.
class ArticlesTest : public testing::StoreTest {
 protected:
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
    set_article(article_id(3), "inserted_at = '2024-05-02T12:00:00Z'");
  }

  // Titles of the listed articles, in list order.
  std::vector<std::string> titles(const char* filter, std::int64_t limit = 250) {
    std::vector<std::string> result;
    const boost::json::object list = store.articles(json(filter), limit);
    for (const auto& entry : list.at("items").as_array()) {
      result.emplace_back(entry.at("title").as_string());
    }
    return result;
  }

  std::int64_t total(const char* filter, std::int64_t limit = 250) {
    return store.articles(json(filter), limit).at("total").as_int64();
  }

  std::int64_t news = 0, blog = 0, folder_news = 0;
};

TEST_F(ArticlesTest, ListOrderUsesPublishedOrFirstStoredTimeThenId) {
  // 1: 05-03; 3: stored 05-02 12:00; 2 and 4: 05-02 08:00 (4 has the larger id); 5 and 6: 05-01.
  const std::vector<std::string> expected = {"Übersicht der Woche", "Ohne Datum",  "axb und mehr",
                                             "50% mehr Regen",      "Pfad C:\\temp", "a_b Notiz"};
  EXPECT_EQ(titles("{}"), expected);
  EXPECT_EQ(titles("{}", 2), (std::vector<std::string>{"Übersicht der Woche", "Ohne Datum"}));
  EXPECT_EQ(total("{}", 2), 6);

  const auto list = store.articles(json("{}"), 1);
  EXPECT_EQ(boost::json::serialize(list),
            R"({"items":[{"id":)" + std::to_string(article_id(1)) + R"(,"title":"Übersicht der Woche","feed_id":)" +
                std::to_string(news) +
                R"(,"feed_title":"Tagesnews","published":"2024-05-03T08:00:00Z","read":false,"starred":false}],)"
                R"("total":6})");
}

TEST_F(ArticlesTest, SearchMatchesTitlesLiterallyAndAsciiCaseInsensitively) {
  struct Case {
    const char* filter;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {R"({"q": "50%"})", {"50% mehr Regen"}},
      {R"({"q": "a_b"})", {"a_b Notiz"}},
      {R"({"q": "C:\\temp"})", {"Pfad C:\\temp"}},
      {R"({"q": "%"})", {"50% mehr Regen"}},
      {R"({"q": "übersicht"})", {}},  // non-ASCII letters match only themselves
      {R"({"q": "ÜBERSICHT"})", {"Übersicht der Woche"}},  // only the ASCII letters fold
      {R"({"q": "Übersicht"})", {"Übersicht der Woche"}},  // the text is not searched
      {R"({"q": "OHNE datum"})", {"Ohne Datum"}},
      {R"({"q": "news"})", {"Übersicht der Woche", "Ohne Datum", "50% mehr Regen"}},  // feed title
      {R"({"q": "news", "feed": 2})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(titles(c.filter), c.titles) << c.filter;
}

TEST_F(ArticlesTest, FeedFolderAndModeSelections) {
  set_article(article_id(2), "is_read = 1");
  set_article(article_id(5), "is_starred = 1");
  const std::string news_id = std::to_string(news);
  const std::string folder_id = std::to_string(folder_news);
  struct Case {
    std::string filter;
    std::int64_t total;
  };
  const std::vector<Case> cases = {
      {R"({"mode": "all"})", 6},
      {R"({"mode": "unread"})", 5},
      {R"({"mode": "starred"})", 1},
      {R"({"feed": " )" + news_id + R"( "})", 3},
      {R"({"feed": )" + news_id + R"(, "mode": "unread"})", 2},
      {R"({"folder": ")" + folder_id + R"("})", 3},
      {R"({"folder": )" + folder_id + R"(, "feed": )" + news_id + "}", 3},
      {R"({"folder": )" + folder_id + R"(, "feed": )" + std::to_string(blog) + "}", 0},
      {R"({"feed": 0})", 0},
      {R"({"feed": false})", 0},
      {R"({"feed": 999})", 0},
      {R"({"folder": "99999999999999999999999"})", 0},
      {R"({"feed": 1e300})", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(total(c.filter.c_str()), c.total) << c.filter;

  EXPECT_EQ(input_error([&] { store.articles(json(R"({"mode": "Unread"})"), 10); }),
            "Die Artikelansicht ist ungültig.");
  EXPECT_EQ(input_error([&] { store.articles(json(R"({"feed": "12a"})"), 10); }), "Die Feed Auswahl ist ungültig.");
}

TEST_F(ArticlesTest, ArticleRecordAndUnknownIds) {
  store.save_fetch(fetched(news, {item(1, "Übersicht der Woche", "Text\n\nAbsatz", "2024-05-03T08:00:00Z",
                                       "https://a.example/1")},
                           "Tagesnews"));
  const auto id = article_id(1);
  set_article(id, "is_starred = 1");
  EXPECT_EQ(boost::json::serialize(store.article(id)),
            R"({"id":)" + std::to_string(id) +
                R"(,"title":"Übersicht der Woche","feed_title":"Tagesnews","published":"2024-05-03T08:00:00Z",)"
                R"("read":false,"starred":true,"link":"https://a.example/1","content":"Text\n\nAbsatz"})");
  EXPECT_EQ(store.article(*parse_whole_number(std::to_string(id))).at("id").as_int64(), id);

  EXPECT_THROW(store.article(999), NotFoundError);
  EXPECT_THROW(store.article(*parse_whole_number("99999999999999999999")), NotFoundError);
}

TEST_F(ArticlesTest, UpdateArticleValidatesBeforeTheDatabase) {
  const auto id = article_id(1);
  struct Case {
    const char* change;
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({})", "Es wurde keine Änderung angegeben."},
      {R"({"other": true})", "Es wurde keine Änderung angegeben."},
      {R"({"read": 1})", "read muss wahr oder falsch sein."},
      {R"({"read": null})", "read muss wahr oder falsch sein."},
      {R"({"starred": "true"})", "starred muss wahr oder falsch sein."},
      {R"({"starred": true, "read": 1})", "read muss wahr oder falsch sein."},
  };
  const auto unknown = *parse_whole_number("99999999999999999999");
  for (const Case& c : cases) {
    EXPECT_EQ(input_error([&] { store.update_article(id, json(c.change)); }), c.error) << c.change;
    EXPECT_EQ(input_error([&] { store.update_article(999, json(c.change)); }), c.error) << c.change;
    EXPECT_EQ(input_error([&] { store.update_article(unknown, json(c.change)); }), c.error) << c.change;
  }
  EXPECT_EQ(integer("SELECT sum(is_read) + sum(is_starred) FROM articles"), 0);
  EXPECT_THROW(store.update_article(999, json(R"({"read": true})")), NotFoundError);
  EXPECT_THROW(store.update_article(unknown, json(R"({"read": true})")), NotFoundError);
  EXPECT_EQ(integer("SELECT sum(is_read) + sum(is_starred) FROM articles"), 0);
}

TEST_F(ArticlesTest, UpdateArticleSetsOnlyTheGivenMarks) {
  const auto id = article_id(1);
  auto record = store.update_article(id, json(R"({"starred": true})"));
  EXPECT_EQ(record.at("read"), false);
  EXPECT_EQ(record.at("starred"), true);
  record = store.update_article(id, json(R"({"read": true, "ignored": 5})"));
  EXPECT_EQ(record.at("read"), true);
  EXPECT_EQ(record.at("starred"), true);
  record = store.update_article(id, json(R"({"read": true, "starred": false})"));  // unchanged read still matches
  EXPECT_EQ(record.at("read"), true);
  EXPECT_EQ(record.at("starred"), false);
  EXPECT_EQ(record.at("title"), "Übersicht der Woche");
  EXPECT_EQ(integer("SELECT sum(is_read) + sum(is_starred) FROM articles"), 1);
}

TEST_F(ArticlesTest, MarkReadCountsMatchedArticles) {
  set_article(article_id(1), "is_read = 1");
  set_article(article_id(4), "is_starred = 1, is_read = 1");
  set_article(article_id(5), "is_starred = 1");
  EXPECT_EQ(input_error([&] { store.mark_read(json(R"({"mode": "x"})")); }), "Die Artikelansicht ist ungültig.");
  EXPECT_EQ(store.mark_read(json(R"({"mode": "starred"})")), 2);  // already read ones count
  EXPECT_EQ(store.mark_read(json(R"({"mode": "unread", "feed": )" + std::to_string(news) + "}")), 2);
  EXPECT_EQ(store.mark_read(json(R"({"q": "nichts dergleichen"})")), 0);
  EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 0"), 1);
  EXPECT_EQ(store.mark_read(json("{}")), 6);
  EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 0"), 0);
}

TEST_F(OverviewTest, MarkReadHasNoLimit) {
  const auto feed = store.import_subscriptions({subscription("https://a.example/", "A")}).feed_ids[0];
  std::vector<ArticleItem> items;
  for (int i = 0; i < 300; ++i) items.push_back(item(i, "Artikel " + std::to_string(i)));
  store.save_fetch(fetched(feed, items));
  store.write([](Connection& c) { c.execute("UPDATE articles SET is_read = 1 WHERE id % 3 <> 0"); });
  ASSERT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 0"), 100);
  EXPECT_EQ(store.mark_read(json(R"({"mode": "all"})")), 300);
  EXPECT_EQ(integer("SELECT count(*) FROM articles WHERE is_read = 1"), 300);
}

}  // namespace
}  // namespace quarrowind
