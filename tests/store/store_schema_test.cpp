/*
 * Opens real stores on temporary paths and checks what they leave on disk: permissions, schema,
 * constraints, rollback, clean-up at reopening and the size of the write-ahead log. The small
 * helpers write and read rows with plain SQL inside store.write and store.read, so results are
 * seen beneath the store's own interface. Tests about a later start end the first Store's block
 * before opening a second on the same path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "store/store.h"
#include "store_fixture.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

// The mask drops the file type bits, so folders and files compare with plain permission values. If
// stat fails, the zeroed struct yields 0, and the caller's comparison fails as well.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

std::set<std::string> schema_names(const Store& store) {
  return store.read([](Connection& c) {
    std::set<std::string> names;
    // Leaves out SQLite's internal objects, such as the automatic indexes behind UNIQUE
    // constraints. Tables and named indexes share one set.
    Statement s = c.prepare("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    while (s.step()) names.insert(s.text(0));
    return names;
  });
}

std::int64_t add_feed(Store& store, const std::string& url) {
  return store.write([&](Connection& c) {
    c.prepare("INSERT INTO feeds (url, title) VALUES (?, ?)").bind_all(url, "Feed").run();
    return c.last_insert_id();
  });
}

std::int64_t add_article(Store& store, std::int64_t feed, const std::string& key, const std::string& content) {
  return store.write([&](Connection& c) {
    c.prepare("INSERT INTO articles (feed_id, article_key, title, content, inserted_at) VALUES (?, ?, 'T', ?, ?)")
        .bind_all(feed, key, content, "2024-05-01T09:30:00Z")
        .run();
    return c.last_insert_id();
  });
}

std::string content_of(const Store& store, std::int64_t id) {
  return store.read([&](Connection& c) {
    Statement s = c.prepare("SELECT content FROM articles WHERE id = ?");
    s.bind_all(id);
    // ASSERT_TRUE would not compile in a lambda that returns a value, so a missing row is recorded
    // as a failure and the next line still runs.
    EXPECT_TRUE(s.step());
    return s.text("content");
  });
}

TEST(StoreSchema, FirstStartCreatesFolderFileTablesAndIndexes) {
  testing::TempDir tmp;
  // Two folder levels are missing here, so the store has to create both.
  const auto folder = tmp / "data" / "nested";
  Store store(folder / "quarrowind.db");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "quarrowind.db"), 0600u);
  const std::set<std::string> expected = {"meta",          "folders",           "feeds",
                                          "folder_feeds",  "articles",          "articles_feed_idx",
                                          "articles_date_idx", "articles_read_idx"};
  // The sets must match exactly: a table or index added to the schema has to be listed above too.
  EXPECT_EQ(schema_names(store), expected);
  const std::string journal = store.read([](Connection& c) {
    Statement s = c.prepare("PRAGMA journal_mode");
    s.step();
    return s.text(0);
  });
  EXPECT_EQ(journal, "wal");
}

TEST(StoreSchema, TightensAnExistingFolderAndKeepsData) {
  testing::TempDir tmp;
  const auto folder = tmp / "data";
  // The mode a new folder gets depends on the umask; the chmod after it makes the starting point
  // 0755 regardless.
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  {
    Store store(folder / "quarrowind.db");
    add_feed(store, "https://example.org/feed");
  }
  Store again(folder / "quarrowind.db");
  EXPECT_EQ(mode_of(folder), 0700u);
  const auto count = again.read([](Connection& c) {
    Statement s = c.prepare("SELECT count(*) FROM feeds");
    s.step();
    return s.integer(0);
  });
  EXPECT_EQ(count, 1);
}

TEST(StoreSchema, CleanUpPassRemovesDeliveryNoticesAtTheNextStart) {
  testing::TempDir tmp;
  const auto path = tmp / "quarrowind.db";
  std::int64_t notice, sentence, two_spaces, untouched;
  {
    Store store(path);
    const auto feed = add_feed(store, "https://example.org/feed");
    // The rows are inserted after this store has opened, so the clean-up under test is the one at
    // the second opening.
    notice = add_article(store, feed, "k1", "Erste Zeile\nDelivered by PolitePol service\nLetzte Zeile");
    sentence = add_article(store, feed, "k2", "It was delivered by politepol service today.");
    two_spaces = add_article(store, feed, "k3", "Text\nDelivered  by PolitePol service");
    untouched = add_article(store, feed, "k4", "Nothing to see\n\n\n\nhere");
  }
  Store store(path);
  // The notice's line break goes with it: three lines become two, with no blank line between them.
  EXPECT_EQ(content_of(store, notice), "Erste Zeile\nLetzte Zeile");
  EXPECT_EQ(content_of(store, sentence), "It was delivered by politepol service today.");
  EXPECT_EQ(content_of(store, two_spaces), "Text\nDelivered  by PolitePol service");
  EXPECT_EQ(content_of(store, untouched), "Nothing to see\n\n\n\nhere");  // not selected
}

TEST(StoreSchema, EngineEnforcesKeysUniquenessAndMarks) {
  testing::TempDir tmp;
  Store store(tmp / "quarrowind.db");
  const auto feed = add_feed(store, "https://example.org/feed");
  const auto article = add_article(store, feed, "k1", "text");
  store.write([&](Connection& c) {
    c.prepare("INSERT INTO folders (name) VALUES ('A')").run();
    // last_insert_id() is evaluated before this insert runs, so it still names folder 'A'.
    c.prepare("INSERT INTO folder_feeds (folder_id, feed_id) VALUES (?, ?)").bind_all(c.last_insert_id(), feed).run();
  });

  EXPECT_THROW(add_feed(store, "https://example.org/feed"), DatabaseError);
  // The content differs, but the same feed and key are enough for a refusal.
  EXPECT_THROW(add_article(store, feed, "k1", "again"), DatabaseError);
  EXPECT_THROW(store.write([](Connection& c) { c.prepare("INSERT INTO folders (name) VALUES ('A')").run(); }),
               DatabaseError);
  EXPECT_THROW(store.write([&](Connection& c) {
    c.prepare("UPDATE articles SET is_read = 2 WHERE id = ?").bind_all(article).run();
  }),
               DatabaseError);

  // Only the feed is deleted by statement; its article and folder link must follow. SQLite
  // enforces foreign keys per connection, so this depends on how the store sets up its
  // connections.
  store.write([&](Connection& c) { c.prepare("DELETE FROM feeds WHERE id = ?").bind_all(feed).run(); });
  const auto remaining = store.read([](Connection& c) {
    // Counts cannot be negative, so a sum of 0 means that both tables are empty.
    Statement s = c.prepare("SELECT (SELECT count(*) FROM articles) + (SELECT count(*) FROM folder_feeds)");
    s.step();
    return s.integer(0);
  });
  EXPECT_EQ(remaining, 0);
}

TEST(StoreSchema, FailedWriteRollsBackEverything) {
  testing::TempDir tmp;
  Store store(tmp / "quarrowind.db");
  EXPECT_THROW(store.write([](Connection& c) {
    // This insert has already succeeded when the exception leaves the callback, so a count of 0
    // shows a real rollback.
    c.prepare("INSERT INTO feeds (url, title) VALUES ('https://a.example/', 'A')").run();
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  const auto count = store.read([](Connection& c) {
    Statement s = c.prepare("SELECT count(*) FROM feeds");
    s.step();
    return s.integer(0);
  });
  EXPECT_EQ(count, 0);
}

// The log is copied into the database file as it grows, so that it starts
// afresh instead of growing with every write.
TEST(StoreSchema, TheLogStaysBoundedOverManyWrites) {
  testing::TempDir tmp;
  Store store(tmp / "quarrowind.db");
  store.import_subscriptions({testing::subscription("https://a.example/", "A")});
  constexpr int WRITES = 300;
  std::uintmax_t largest_log = 0;
  for (int write = 0; write < WRITES; ++write) {
    std::vector<ArticleItem> items;
    for (int n = 0; n < 50; ++n) {
      // Keys never repeat: write 0 uses 0 to 49, write 1 uses 100 to 149, the last 29900 to 29949.
      // Every save therefore brings 50 new articles.
      items.push_back(testing::item(static_cast<std::uint64_t>(write * 100 + n), "Titel", std::string(300, 'x')));
    }
    // Feed id 1 is the single feed imported above into a new database.
    store.save_fetch(testing::fetched(1, std::move(items)));
    // Measured while the store is open, because SQLite normally deletes the log when the last
    // connection closes.
    largest_log = std::max(largest_log, std::filesystem::file_size(tmp / "quarrowind.db-wal"));
  }
  // Each write adds dozens of pages; without checkpoints the log would hold
  // all of them.
  const std::uintmax_t written = std::filesystem::file_size(tmp / "quarrowind.db") + largest_log;
  // Equivalent to a database more than about twice the log: 9 MB beside a 4 MB log passes (4 <
  // 13/3), beside 5 MB it fails (5 > 14/3).
  EXPECT_LT(largest_log, written / 3) << "log " << largest_log << " bytes";
}

TEST(StoreSchema, UncreatableFolderPropagates) {
  testing::TempDir tmp;
  testing::write_file(tmp / "file", "x");
  // A regular file stands where a folder is needed, so creation fails whatever the user's rights,
  // even for root.
  EXPECT_THROW(Store(tmp / "file" / "sub" / "quarrowind.db"), std::system_error);
}

}  // namespace
}  // namespace quarrowind
