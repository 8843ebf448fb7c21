// The answers the store gives from its read model, compared record by record
// with the list as the query rules define it (listed_by_rules.h) and the
// overview's counts with plain SQL, after the store's own writes and
// after writes through another connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listed_by_rules.h"
#include "store_fixture.h"

namespace quarrowind {
namespace {

using testing::fetched;
using testing::id_choice;
using testing::item;
using testing::subscription;

const IdChoice BEYOND_IDS{true, std::nullopt};

class ReadModelTest : public testing::StoreTest {
 protected:
  // Feeds 1..4; folders 1 "Technik" (feeds 1, 2) and 2 "Essen" (feed 2).
  ReadModelTest() : foreign(tmp / "quarrowind.db") {
    // The titles carry the characters that are special to LIKE: a percent sign, an underscore and
    // a backslash. Feed 2 is in both folders, so its articles count in each.
    store.import_subscriptions({
        subscription("https://heise.example/", "Heise news", {"Technik"}),
        subscription("https://kueche.example/", "Küche", {"Technik", "Essen"}),
        subscription("https://rabatt.example/", "50% Rabatt_blog"),
        subscription("https://pfad.example/", "Pfad\\Blog"),
    });
    // Articles 1 and 3 share a time, so their ids decide. Article 2 is a quarter of a second later
    // but comes after them in the list, because as text '.' is smaller than 'Z'. Article 4 has no
    // date, and article 5 has an empty title and a leap second.
    store.save_fetch(fetched(1,
                             {item(1, "Kernel-Update behebt Lücke", "", "2024-05-01T09:30:00Z"),
                              item(2, "KERNEL panic", "", "2024-05-01T09:30:00.250000Z"),
                              item(3, "Übersicht der Woche", "", "2024-05-01T09:30:00Z"),
                              item(4, "übersicht klein", ""),
                              item(5, "", "", "2023-12-31T23:59:60Z")},
                             "Heise news"));
    // Covers far ends of the time range, the years 0999 and 9999, and titles with double spaces
    // and letters outside ASCII, where case folding could differ from SQLite's LIKE, which by
    // default folds ASCII letters only.
    store.save_fetch(fetched(2,
                             {item(6, "50% mehr Umsatz", "", "2024-04-30T08:00:00Z"),
                              item(7, "50 Prozent", "", "2024-04-30T08:00:00Z"),
                              item(8, "a_b test", "", "0999-01-01T00:00:00Z"),
                              item(9, "axb test", "", "9999-12-31T23:59:59.999999Z"),
                              item(10, "Straße  mit  Abstand", ""),
                              item(11, "STRASSE İstanbul ǅ", "", "2024-05-02T00:00:00.000000Z")},
                             "Küche"));
    store.save_fetch(fetched(3, {item(12, "Pfad C:\\temp", "", "2024-05-01T09:30:00Z")}, "50% Rabatt_blog"));
    store.save_fetch(fetched(4, {item(13, "news of the day", "", "2024-01-01T00:00:00Z")}, "Pfad\\Blog"));
    // Read and starred, starred alone, read alone: with the untouched articles, all four
    // combinations of the marks exist.
    store.update_article(article_id(2), {true, true});
    store.update_article(article_id(6), {std::nullopt, true});
    store.update_article(article_id(12), {true, std::nullopt});
  }

  // Every filter of the table, at two limits, and the overview's counts.
  void expect_answers_as_sql(const std::string& when) {
    const std::vector<ArticleMode> modes = {ArticleMode::All, ArticleMode::Unread, ArticleMode::Starred};
    const std::vector<std::pair<IdChoice, IdChoice>> scopes = {
        {{}, {}},
        {id_choice(1), {}},
        {id_choice(2), {}},
        {id_choice(999), {}},
        {BEYOND_IDS, {}},
        {{}, id_choice(1)},
        {{}, id_choice(2)},
        {{}, BEYOND_IDS},
        {id_choice(2), id_choice(2)},
        {id_choice(1), id_choice(2)},
    };
    const std::vector<std::string> searches = {"",     "kernel", "KERNEL", "übersicht", "Übersicht", "50%",
                                               "a_b",  "\\",     "news",   "Heise news", "ß",        "e",
                                               "  ",   "İ",      "ǅ",      "rabatt_",   "Zeile"};
    for (const ArticleMode mode : modes) {
      for (const auto& [feed, folder] : scopes) {
        for (const std::string& search : searches) {
          const ArticleFilter filter{mode, feed, folder, search};
          for (const std::int64_t limit : {2, 250}) {
            const ArticleList expected = testing::listed_by_rules(foreign, filter, limit);
            EXPECT_EQ(store.articles(filter, limit), expected)
                << when << ": mode " << static_cast<int>(mode) << ", feed " << feed.id.value_or(-1) << ", folder "
                << folder.id.value_or(-1) << ", search '" << search << "', limit " << limit;
          }
        }
      }
    }

    const Overview overview = store.overview(RefreshSnapshot{});
    EXPECT_EQ(overview.all, single("SELECT count(*) FROM articles")) << when;
    EXPECT_EQ(overview.unread, single("SELECT count(*) FROM articles WHERE is_read = 0")) << when;
    EXPECT_EQ(overview.starred, single("SELECT count(*) FROM articles WHERE is_starred = 1")) << when;
    for (const FeedOverview& feed : overview.feeds) {
      const std::string id = std::to_string(feed.id);
      EXPECT_EQ(feed.counts.total, single("SELECT count(*) FROM articles WHERE feed_id = " + id)) << when;
      EXPECT_EQ(feed.counts.unread, single("SELECT count(*) FROM articles WHERE is_read = 0 AND feed_id = " + id))
          << when;
    }
    for (const FolderOverview& folder : overview.folders) {
      const std::string in_folder =
          " FROM articles WHERE feed_id IN (SELECT feed_id FROM folder_feeds WHERE folder_id = " +
          std::to_string(folder.id) + ")";
      EXPECT_EQ(folder.counts.total, single("SELECT count(*)" + in_folder)) << when;
      EXPECT_EQ(folder.counts.unread, single("SELECT count(*)" + in_folder + " AND is_read = 0")) << when;
    }
  }

  void run(const std::string& sql) { foreign.execute(sql.c_str()); }

  // The query must yield a row, as count(*) does even when nothing matches.
  std::int64_t single(const std::string& sql) {
    Statement s = foreign.prepare(sql);
    s.step();
    return s.integer(0);
  }

  // Another connection to the same file, as another process would have.
  Connection foreign;
};

TEST_F(ReadModelTest, AnswersAsSqlAfterOwnWrites) {
  expect_answers_as_sql("seeded");

  store.update_article(article_id(3), {true, true});
  // Takes back the read mark of article 2 and leaves its star, so the unread count has to rise
  // again as well as fall.
  store.update_article(article_id(2), {false, std::nullopt});
  EXPECT_EQ(store.mark_read(testing::article_filter(ArticleMode::All, {}, {}, "50%")), 2);  // and the feed "50% Rabatt_blog"
  expect_answers_as_sql("marks set");

  // A fetch that renames the feed, retitles an article, moves another one
  // here from feed 1, and adds one.
  store.save_fetch(fetched(2,
                           {item(6, "50% weniger Umsatz", "", "2024-04-30T08:00:00Z"),
                            item(1, "Kernel zieht um", "", "2024-05-03T00:00:00Z"),
                            item(20, "Neu in der Küche", "")},
                           "Küche und Keller"));
  // Folder 2 holds feed 2 alone, so this must also mark the article that just moved there; the
  // store has to know its new feed by now.
  store.mark_read(testing::article_filter(ArticleMode::Unread, {}, id_choice(2)));
  expect_answers_as_sql("after a fetch");

  // The same items again: new texts and dates under unchanged titles, one
  // title changed, one changed back.
  store.save_fetch(fetched(2,
                           {item(6, "50% weniger Umsatz", "anderer Text", "2024-05-01T08:00:00Z"),
                            item(1, "Kernel zieht wieder um", "", "2024-05-03T00:00:00Z"),
                            item(20, "Neu in der Küche", "jetzt mit Text")},
                           "Küche und Keller"));
  store.save_fetch(fetched(2, {item(1, "Kernel zieht um", "", "2024-05-04T00:00:00Z")}, "Küche und Keller"));
  expect_answers_as_sql("after the same items again");

  // A write whose effect the store cannot know.
  store.write([](Connection& c) { c.execute("UPDATE articles SET is_starred = 1 WHERE title LIKE '%test%'"); });
  expect_answers_as_sql("after write()");
}

TEST_F(ReadModelTest, ForeignWritesShowInTheNextAnswer) {
  // No seeded article or feed title contains this word, so each match counted below comes from a
  // foreign write.
  const ArticleFilter kernel = testing::article_filter(ArticleMode::All, {}, {}, "Fremd");
  EXPECT_EQ(store.articles(kernel, 250).total, 0);
  // 13 articles with 2 and 12 read make 11 unread. Asking before the first foreign write means
  // that an answer kept from here would show up as stale.
  const std::int64_t unread_before = store.overview(RefreshSnapshot{}).unread;

  run("UPDATE articles SET title = 'Fremder Titel', is_read = 1 WHERE article_key = '" +
                  std::string(testing::article_key(1)) + "'");
  EXPECT_EQ(store.articles(kernel, 250).total, 1);
  // The changed article was unread until now, so the count falls from 11 to 10.
  EXPECT_EQ(store.overview(RefreshSnapshot{}).unread, unread_before - 1);

  // Sets no is_read, and the new row must count as unread, which brings the number back to 11. Its
  // time beats the 23:59:59.999999Z of article 9, since as text 'Z' is larger than '.', so it must
  // come first.
  run(
      "INSERT INTO articles (feed_id, article_key, title, published, inserted_at) VALUES "
      "(3, '" + testing::article_key(50) + "', 'Fremd eingefügt', '9999-12-31T23:59:59Z', '2030-01-01T00:00:00Z')");
  const ArticleList newest = store.articles(ArticleFilter{}, 1);
  // Stops the test here if the list is empty, because items[0] would then be out of bounds.
  ASSERT_EQ(newest.items.size(), 1U);
  EXPECT_EQ(newest.items[0].title, "Fremd eingefügt");
  EXPECT_EQ(store.articles(kernel, 250).total, 2);
  EXPECT_EQ(store.overview(RefreshSnapshot{}).unread, unread_before);

  run("UPDATE feeds SET title = 'Fremdfeed' WHERE id = 4");
  EXPECT_EQ(store.articles(kernel, 250).total, 3);  // the feed title matches now
  expect_answers_as_sql("after foreign writes");

  // Changes neither an article nor a feed, just the link between them and folder 1, so the
  // folder's list and counts must follow.
  run("DELETE FROM folder_feeds WHERE folder_id = 1 AND feed_id = 2");
  // The setting belongs to this connection. With enforcement on, SQLite could reject the next row,
  // as feed 77 does not exist.
  run("PRAGMA foreign_keys = OFF");
  run("INSERT INTO articles (feed_id, article_key, title, inserted_at) VALUES (77, '" +
                  testing::article_key(51) + "', 'Waise', '2024-01-01T00:00:00Z')");
  expect_answers_as_sql("with an article whose feed is missing");
}

TEST_F(ReadModelTest, ValuesOutsideTheModelAreAnsweredBySql) {
  // Times that are not timestamp text, compared as text all the same.
  run("UPDATE articles SET published = 'gestern' WHERE article_key = '" + testing::article_key(3) + "'");
  run("UPDATE articles SET inserted_at = '2024-05-01 09:30' WHERE article_key = '" +
                  testing::article_key(4) + "'");
  expect_answers_as_sql("odd times");
  store.update_article(article_id(5), {true, std::nullopt});
  expect_answers_as_sql("odd times, then a mark");
  // Ids too far apart for the counts' set of unread ids.
  run("INSERT INTO articles (id, feed_id, article_key, title, inserted_at) VALUES (1099511627776, 2, '" +
      testing::article_key(60) + "', 'Weit weg', 'gestern')");
  expect_answers_as_sql("odd times, ids far apart");
  run("DELETE FROM articles WHERE id = 1099511627776");

  run("UPDATE articles SET published = '2024-05-01T09:30:00Z', inserted_at = '2024-05-01T09:30:00Z'");
  run("UPDATE articles SET title = CAST('Zeile\n' AS BLOB) WHERE article_key = '" +
                  testing::article_key(7) + "'");
  expect_answers_as_sql("a title stored as a blob");

  // A NUL byte ends what LIKE sees of a title; the list shows it whole.
  Statement nul = foreign.prepare("UPDATE articles SET title = ? WHERE article_key = ?");
  nul.bind(1, std::string_view("Zeile\0kernel", 12)).bind(2, testing::article_key(7)).run();
  expect_answers_as_sql("a title with a NUL byte");
}

// A search is answered up to the longest LIKE pattern the engine takes; one
// byte more is the engine's to refuse.
TEST_F(ReadModelTest, SearchesUpToTheEnginesPatternLimit) {
  const auto limit =
      static_cast<std::size_t>(sqlite3_limit(foreign.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
  // The pattern is the search with "%" on both sides.
  const ArticleFilter longest = testing::article_filter(ArticleMode::All, {}, {}, std::string(limit - 2, 'e'));
  EXPECT_EQ(store.articles(longest, 250), testing::listed_by_rules(foreign, longest, 250));
  const ArticleFilter longer = testing::article_filter(ArticleMode::All, {}, {}, std::string(limit - 1, 'e'));
  EXPECT_THROW(store.articles(longer, 250), DatabaseError);
}

// A library of many blocks of rows whose times grow with their ids, so that
// a list leaves out most blocks; then own writes give old rows the newest
// times and change marks, and every list must still see them.
TEST(ReadModelBlocks, ListsSeeOldRowsThatOwnWritesMadeNewest) {
  testing::TempDir tmp;
  Store store(tmp / "quarrowind.db");
  store.import_subscriptions({subscription("https://a.example/", "Alpha", {"Eins"}),
                              subscription("https://b.example/", "Beta")});
  const auto time_of = [](int n) {
    return "2024-0" + std::to_string(1 + n / 1000) + "-" + std::to_string(10 + n % 1000 / 50) + "T" +
           std::to_string(10 + n % 50 / 5) + ":00:0" + std::to_string(n % 5) + "Z";
  };
  constexpr int PER_FEED = 3000;  // about three blocks each
  const auto items_of = [&](std::int64_t feed, int first, int count, const std::string& published = "") {
    std::vector<ArticleItem> items;
    for (int n = first; n < first + count; ++n) {
      items.push_back(item(static_cast<std::uint64_t>(feed * 100000 + n), "Titel " + std::to_string(n), "",
                           published.empty() ? time_of(n) : published));
    }
    return items;
  };
  for (int first = 0; first < PER_FEED; first += 500) {
    store.save_fetch(fetched(1, items_of(1, first, 500), "Alpha"));
    store.save_fetch(fetched(2, items_of(2, first, 500), "Beta"));
  }
  Connection foreign(tmp / "quarrowind.db");
  const auto expect_lists = [&](const std::string& when) {
    for (const ArticleFilter& filter : testing::view_and_scope_filters()) {
      for (const std::int64_t limit : {1, 20, 250}) {
        EXPECT_EQ(store.articles(filter, limit), testing::listed_by_rules(foreign, filter, limit))
            << when << ", mode " << static_cast<int>(filter.mode) << ", limit " << limit;
      }
    }
  };
  expect_lists("as fetched");

  // The oldest articles of both feeds become the newest.
  store.save_fetch(fetched(1, items_of(1, 3, 2, "2025-01-01T00:00:00Z"), "Alpha"));
  store.save_fetch(fetched(2, items_of(2, 0, 1, "2025-01-01T00:00:01Z"), "Beta"));
  expect_lists("old articles made newest");

  store.mark_read(testing::article_filter(ArticleMode::All, id_choice(1)));
  store.update_article(store.articles(testing::article_filter(ArticleMode::All, id_choice(1)), 1).items[0].id,
                       {false, true});
  expect_lists("after marks");
}

}  // namespace
}  // namespace quarrowind
