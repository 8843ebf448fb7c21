// Reads beside writes: answers given while an own write waits behind
// another process's write lock or while its commit is synced, foreign
// commits seen by the next answer
// while own writes run, and a model kept current by own writes compared
// with one loaded from the file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gated_sync_vfs.h"
#include "store_fixture.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;
using testing::fetched;
using testing::id_choice;
using testing::item;
using testing::subscription;

// What the browser asks for, in one value that compares as a whole.
struct Answers {
  Overview overview;
  std::vector<ArticleList> lists;

  // Compares the overview field by field, so a field added to Overview takes part only once it is
  // named here. The lists compare in the order of filters().
  bool operator==(const Answers& other) const {
    return overview.folders == other.overview.folders && overview.feeds == other.overview.feeds &&
           overview.all == other.overview.all && overview.unread == other.overview.unread &&
           overview.starred == other.overview.starred && overview.last_refresh == other.overview.last_refresh &&
           lists == other.lists;
  }
};

// In the StoreConcurrencyTest library "kernel" finds articles by their own titles, in another
// case, while "Küche" finds them only through the title of feed 2, whose articles are called
// "Rezept".
std::vector<ArticleFilter> filters() {
  std::vector<ArticleFilter> result = testing::view_and_scope_filters();
  result.push_back(testing::article_filter(ArticleMode::All, {}, {}, "kernel"));
  result.push_back(testing::article_filter(ArticleMode::All, {}, {}, "Küche"));
  return result;
}

// Each answer is a separate call, so the result is one consistent state only if no commit lands
// between the calls. The tests compare whole values only where that holds.
Answers answers(const Store& store) {
  Answers result{store.overview(RefreshSnapshot{}), {}};
  for (const ArticleFilter& filter : filters()) result.lists.push_back(store.articles(filter, 250));
  return result;
}

// Feed 1 gets the keys 0 to 39 with dates, feed 2 the keys 100 to 139 without, so a key tells its
// feed. Key 3 is read and starred, which gives the starred list an entry from the start.
class StoreConcurrencyTest : public testing::StoreTest {
 protected:
  StoreConcurrencyTest() {
    store.import_subscriptions({subscription("https://heise.example/", "Heise", {"Technik"}),
                                subscription("https://kueche.example/", "Küche", {"Technik", "Essen"})});
    std::vector<ArticleItem> first, second;
    for (int n = 0; n < 40; ++n) {
      first.push_back(item(static_cast<std::uint64_t>(n), (n % 3 ? "Kernel " : "Titel ") + std::to_string(n), "Text",
                           "2024-05-" + std::to_string(10 + n % 20) + "T08:00:00Z"));
      second.push_back(item(static_cast<std::uint64_t>(100 + n), "Rezept " + std::to_string(n)));
    }
    store.save_fetch(fetched(1, first, "Heise"));
    store.save_fetch(fetched(2, second, "Küche"));
    store.update_article(article_id(3), {true, true});
    store.read([](Connection&) { return 0; });  // the start-up pass is done
  }
};

// Each own write that waits on the engine's busy handler.
struct WaitingWrite {
  std::string name;
  std::function<void(Store&, std::int64_t some_article)> run;
};

TEST_F(StoreConcurrencyTest, ReadsAnswerFromTheStateBeforeWhileAWriteWaitsForAnotherProcess) {
  // The writes run one after another on the same store, and each must change something that
  // answers() shows, or the last check of its round fails. Starring key 7 does, as only key 3 is
  // starred before; the fetch after mark_read brings a new article.
  const std::vector<WaitingWrite> writes = {
      {"update_article", [](Store& s, std::int64_t id) { s.update_article(id, {std::nullopt, true}); }},
      {"mark_read", [](Store& s, std::int64_t) { s.mark_read(ArticleFilter{}); }},
      {"save_fetch", [](Store& s, std::int64_t) { s.save_fetch(fetched(2, {item(500, "Neu kernel")}, "Küche")); }},
      {"save_error", [](Store& s, std::int64_t) { s.save_error(1, "Der Feed ist ungültig."); }},
      {"import", [](Store& s, std::int64_t) {
         s.import_subscriptions({subscription("https://heise.example/", "Heise neu", {"Technik"})});
       }},
  };
  for (const WaitingWrite& write : writes) {
    SCOPED_TRACE(write.name);
    const std::int64_t some_article = article_id(7);
    const Answers before = answers(store);
    const Article article_before = store.article(some_article);

    // Another process holds the database's write lock.
    Connection other(tmp / "quarrowind.db");
    // In WAL mode this keeps out other writers but not readers, so only the store's write has to
    // wait.
    other.execute("BEGIN EXCLUSIVE");
    // `written` is set only when the write succeeds, `ended` also when it throws. A false `ended`
    // after the answers therefore rules out that they merely sat out the write's time-out.
    std::atomic<bool> written{false}, ended{false};
    std::thread writer([&] {
      try {
        write.run(store, some_article);
        written = true;
      } catch (const std::exception&) {  // the busy time-out, had the answers waited for it
      }
      ended = true;
    });
    std::this_thread::sleep_for(300ms);  // the write is waiting now

    // These answers would wait for the write, which waits for `other`.
    EXPECT_EQ(answers(store), before);
    EXPECT_EQ(store.article(some_article), article_before);
    EXPECT_FALSE(store.feed_rows().empty());
    EXPECT_FALSE(ended.load()) << "the answers came only after the write had ended";

    // The lock must go before the join, since the writer cannot finish while it is held. `other`
    // changed nothing, so a difference in the next answers comes from the store's own write.
    other.execute("ROLLBACK");
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_FALSE(answers(store) == before) << "the write shows in the next answer";
  }
}

// A store whose every connection goes through the gated file system layer.
class OwnCommitTest : public ::testing::Test {
 protected:
  testing::GatedSyncVfs vfs;  // first: the store's connections open through it
  testing::TempDir tmp;
  // Declared last and so destroyed first: the store closes its files before the folder is removed
  // and before the file system layer goes.
  Store store{tmp / "quarrowind.db"};
};

TEST_F(OwnCommitTest, ReadsAnswerFromTheStateBeforeWhileAnOwnCommitIsSynced) {
  store.import_subscriptions({subscription("https://heise.example/", "Heise", {"Technik"})});
  std::vector<ArticleItem> items;
  for (int n = 0; n < 200; ++n) items.push_back(item(static_cast<std::uint64_t>(n), "Kernel " + std::to_string(n)));
  store.save_fetch(fetched(1, items, "Heise"));
  store.read([](Connection&) { return 0; });  // the start-up pass is done
  // A checkpoint that copies the whole log: the next write starts the log
  // afresh, which readers see as a new version.
  Connection other(tmp / "quarrowind.db");
  other.execute("PRAGMA wal_checkpoint(PASSIVE)");
  const Answers before = answers(store);

  // The gate closes only after the set-up and the answers to compare with, so the sync it holds
  // back is that of mark_read.
  vfs.close_gate();
  std::thread writer([&] { store.mark_read(ArticleFilter{}); });
  ASSERT_TRUE(vfs.wait_for_held_sync(5s)) << "the write never synced its log";
  // Reading on a thread of its own lets the test give up after two seconds instead of hanging.
  // Should the answers wait for the sync, opening the gate releases them too, and get() below
  // still returns.
  auto reading = std::async(std::launch::async, [&] { return answers(store); });
  const bool answered = reading.wait_for(2s) == std::future_status::ready;
  vfs.open_gate();
  writer.join();

  EXPECT_TRUE(answered) << "the answers waited for the sync of an own commit";
  EXPECT_EQ(reading.get(), before);
  EXPECT_FALSE(answers(store) == before) << "the write shows in the next answer";
}

TEST_F(StoreConcurrencyTest, ForeignCommitsShowInTheNextAnswerWhileOwnWritesRun) {
  // Own writes touch feed 1 only; the foreign ones feed 2, so each check
  // below knows exactly what it must see.
  std::atomic<bool> stop{false};
  // Each thread has its own generator, as one generator must not be shared without a lock. The
  // fixed seeds repeat the choices from run to run, but not how the threads interleave.
  std::thread own([&] {
    std::mt19937 random(7);
    for (int round = 0; !stop; ++round) {
      switch (random() % 3) {
        case 0:
          // Only 50 keys are in use, so later rounds mostly retitle articles that are already
          // there instead of adding new ones.
          store.save_fetch(fetched(1, {item(1000 + random() % 50, "Eigen " + std::to_string(round))}, "Heise"));
          break;
        case 1:
          store.update_article(article_id(1 + random() % 30), {random() % 2 == 0, random() % 2 == 0});
          break;
        default:
          store.mark_read(testing::article_filter(ArticleMode::All, id_choice(1)));
      }
    }
  });

  Connection foreign(tmp / "quarrowind.db");
  std::mt19937 random(20240501);
  // 40 articles from the fixture. The own writes never touch feed 2, so the expected total is this
  // number plus `inserted` at each step.
  const std::int64_t feed_two_articles = integer("SELECT count(*) FROM articles WHERE feed_id = 2");
  std::int64_t inserted = 0;
  for (int step = 0; step < 120; ++step) {
    // New in every step, so a stale answer cannot match by chance. The closing x keeps a search
    // for "Fremd1x" from finding "Fremd12x".
    const std::string mark = "Fremd" + std::to_string(step) + "x";
    switch (random() % 3) {
      case 0: {
        foreign.prepare("UPDATE feeds SET title = ? WHERE id = 2").bind_all(mark).run();
        // The search matches the feed's title and so every article in it. A limit of 1 is enough
        // because the total also counts articles the list leaves out.
        EXPECT_EQ(store.articles(testing::article_filter(ArticleMode::All, {}, {}, mark), 1).total,
                  feed_two_articles + inserted)
            << step;
        bool shown = false;
        for (const FeedOverview& feed : store.overview(RefreshSnapshot{}).feeds) shown |= feed.title == mark;
        EXPECT_TRUE(shown) << step;
        break;
      }
      case 1: {
        foreign
            .prepare(
                "INSERT INTO articles (feed_id, article_key, title, inserted_at) VALUES (2, ?, ?, "
                "'2030-01-01T00:00:00Z')")
            .bind_all(testing::article_key(900000 + static_cast<std::uint64_t>(step)), mark)
            .run();
        ++inserted;
        // All rows inserted here share one time in 2030, so the newest place also depends on equal
        // times being listed with the later row first.
        const ArticleList found = store.articles(testing::article_filter(ArticleMode::All, id_choice(2)), 1);
        ASSERT_EQ(found.items.size(), 1U) << step;
        EXPECT_EQ(found.items[0].title, mark) << step;
        EXPECT_EQ(found.total, feed_two_articles + inserted) << step;
        break;
      }
      default: {
        // Odd steps star the whole feed and even steps clear it: step 7 expects all of its
        // articles, step 8 expects 0.
        foreign.execute(("UPDATE articles SET is_starred = " + std::to_string(step % 2) + " WHERE feed_id = 2").c_str());
        const ArticleList starred =
            store.articles(testing::article_filter(ArticleMode::Starred, id_choice(2)), 1);
        EXPECT_EQ(starred.total, step % 2 ? feed_two_articles + inserted : 0) << step;
      }
    }
  }
  stop = true;
  own.join();
}

// No other connection writes here, so the store's model has to follow from its own writes alone.
// An effect that a write leaves out of the model shows as a difference from the freshly loaded
// one.
TEST_F(StoreConcurrencyTest, AModelKeptCurrentByOwnWritesEqualsOneLoadedFromTheFile) {
  std::mt19937 random(99);
  for (int round = 0; round < 60; ++round) {
    switch (random() % 6) {
      case 0:  // an import that renames, drops and adds feeds and folders
        // Round 6 names the first feed "Heise 6", moves it to the folders "Neu" and "Alt" and
        // lists feed2.example; round 7 puts it back in "Technik" and lists feed3.example instead.
        store.import_subscriptions(
            {subscription("https://heise.example/", "Heise " + std::to_string(round),
                          round % 2 ? std::vector<std::string>{"Technik"} : std::vector<std::string>{"Neu", "Alt"}),
             subscription("https://kueche.example/", "Küche", {"Essen"}),
             subscription("https://feed" + std::to_string(round % 4) + ".example/", "Feed " + std::to_string(round))});
        break;
      case 1: {  // a refresh of whichever feeds exist
        for (const FeedRow& row : store.feed_rows()) {
          std::vector<ArticleItem> items;
          for (int n = 0; n < 5; ++n) {
            // Five draws from twelve keys per feed mix new articles, known ones and repeats within
            // one fetch. The factor 1000 keeps the feeds' keys apart and clear of the fixture's,
            // which end at 139.
            const std::uint64_t key = static_cast<std::uint64_t>(row.id * 1000 + random() % 12);
            items.push_back(item(key, (n % 2 ? "Kernel " : "Thema ") + std::to_string(random() % 7), "",
                                 random() % 3 ? "2024-06-0" + std::to_string(1 + random() % 9) + "T12:00:00Z" : ""));
          }
          store.save_fetch(fetched(row.id, items, "Titel " + std::to_string(row.id)));
        }
        break;
      }
      case 2:
        // The list is taken once, before the first mark, so the marks do not change which five
        // articles the loop visits.
        for (const ArticleSummary& a : store.articles(ArticleFilter{}, 5).items) {
          store.update_article(a.id, {random() % 2 == 0, random() % 2 == 0});
        }
        break;
      case 3:
        // Folder ids 1 to 3 are tried whether or not imports have left such a folder.
        store.mark_read(testing::article_filter(ArticleMode::All, {}, id_choice(1 + random() % 3)));
        break;
      case 4: {
        const std::vector<FeedRow> rows = store.feed_rows();
        // An import may leave any set of feeds, so ids come from the current rows; the check for
        // none also avoids a remainder by zero.
        if (!rows.empty()) store.save_error(rows[random() % rows.size()].id, "Fehler " + std::to_string(round));
        break;
      }
      default: {
        const std::vector<FeedRow> rows = store.feed_rows();
        if (!rows.empty()) {
          FetchResult unchanged;
          unchanged.feed_id = rows[random() % rows.size()].id;
          unchanged.not_modified = true;
          store.save_fetch(unchanged);
        }
      }
    }
  }
  // Taken before the second store opens the file, so nothing that store does at start-up can
  // influence these answers.
  const Answers kept = answers(store);
  Store loaded(tmp / "quarrowind.db");
  loaded.read([](Connection&) { return 0; });  // its model is loaded from the file
  EXPECT_EQ(answers(loaded), kept);
}

}  // namespace
}  // namespace quarrowind
