// The read model loaded at start-up from a library large enough that two
// threads read its rows, each half holding an article whose feed is missing
// and one with a delivery notice: its answers against the list as the query
// rules define it, and the clean-up pass over both halves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "listed_by_rules.h"
#include "store_fixture.h"

namespace quarrowind {
namespace {

using testing::fetched;
using testing::item;
using testing::subscription;

// The first store only builds the file and closes at the end of its block. A bare connection then
// changes rows, so the second store must pick them up while loading. The checks name ids directly,
// which relies on ids 1 to 6000 being given in the order of saving, 3000 per feed.
TEST(ReadModelHalves, StartUpAnswersAsSqlAndCleansBothHalves) {
  testing::TempDir tmp;
  const std::filesystem::path path = tmp / "quarrowind.db";
  constexpr int PER_FEED = 3000;
  {
    Store store(path);
    store.import_subscriptions({subscription("https://a.example/", "Alpha", {"Eins"}),
                                subscription("https://b.example/", "Beta Kernel")});
    for (std::int64_t feed = 1; feed <= 2; ++feed) {
      std::vector<ArticleItem> items;
      for (int n = 0; n < PER_FEED; ++n) {
        // Every seventh article has no date; n = 10 gives "2024-02-10T08:00:00Z". At most 90
        // different times occur, so the order among equal times is tested too.
        const std::string published =
            n % 7 == 0 ? "" : "2024-0" + std::to_string(1 + n % 9) + "-1" + std::to_string(n % 10) + "T08:00:00Z";
        items.push_back(item(static_cast<std::uint64_t>(feed * 100000 + n),
                             (n % 5 == 0 ? "Kernel " : "Titel ") + std::to_string(n), "Text", published));
      }
      store.save_fetch(fetched(feed, std::move(items), feed == 1 ? "Alpha" : "Beta Kernel"));
    }
    store.mark_read(testing::article_filter(ArticleMode::All, testing::id_choice(1)));
  }
  Connection foreign(path);
  // The setting holds for this connection alone. With foreign keys enforced, the moves to the
  // missing feeds 77 and 78 would be refused.
  foreign.execute("PRAGMA foreign_keys = OFF");
  foreign.execute("UPDATE articles SET feed_id = 77 WHERE id IN (10, 5990)");
  foreign.execute("UPDATE articles SET feed_id = 78 WHERE id = 5991");
  foreign.execute(
      "UPDATE articles SET content = 'Oben\nDelivered by PolitePol service\nUnten' WHERE id IN (20, 5980)");

  Store store(path);
  const std::vector<ArticleFilter> filters = {
      ArticleFilter{},
      testing::article_filter(ArticleMode::Unread),
      testing::article_filter(ArticleMode::All, testing::id_choice(2)),
      testing::article_filter(ArticleMode::Unread, {}, testing::id_choice(1)),
      testing::article_filter(ArticleMode::All, {}, {}, "kernel 1"),
      testing::article_filter(ArticleMode::All, {}, {}, "Kernel"),
  };
  // Expected values are read from the file at each call, so the same checks serve before and after
  // a foreign write. Articles of missing feeds count in the overall numbers but in no feed's: 6000
  // in all, 2999 for feed 1 and 2998 for feed 2.
  const auto expect_as_sql = [&](const std::string& when) {
    for (const ArticleFilter& filter : filters) {
      EXPECT_EQ(store.articles(filter, 250), testing::listed_by_rules(foreign, filter, 250)) << when << ", search " << filter.search;
    }
    const Overview overview = store.overview(RefreshSnapshot{});
    Statement all = foreign.prepare("SELECT count(*), sum(is_read = 0) FROM articles");
    all.step();
    EXPECT_EQ(overview.all, all.integer(0)) << when;
    EXPECT_EQ(overview.unread, all.integer(1)) << when;
    for (const FeedOverview& feed : overview.feeds) {
      Statement counts = foreign.prepare("SELECT count(*), sum(is_read = 0) FROM articles WHERE feed_id = ?");
      counts.bind_all(feed.id).step();
      EXPECT_EQ(feed.counts, (ArticleCounts{counts.integer(0), counts.integer(1)})) << when << ", feed " << feed.id;
    }
  };
  expect_as_sql("at start-up");  // while the start-up pass may still run
  for (const std::int64_t id : {20, 5980}) EXPECT_EQ(store.article(id).content, "Oben\nUnten") << id;
  expect_as_sql("after the start-up pass");
  // Changes 545 rows across both feeds, and with them both the unread counts and the hits for
  // "Kernel", so answers from the old model would fail.
  foreign.execute("UPDATE articles SET is_read = 0, title = 'Kernel neu' WHERE id % 11 = 0");
  expect_as_sql("loaded again after a foreign write");
}

}  // namespace
}  // namespace quarrowind
