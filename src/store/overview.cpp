// The overview the browser client shows beside the article list: folders and
// feeds with their counts, counts over all articles, refresh progress and the
// time of the last check.
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/row_set.h"
#include "store/store.h"

namespace quarrowind {
namespace {

// Visiting one row costs about as much as reading this many index entries.
constexpr std::int64_t kRowVisitCost = 8;

std::int64_t single_integer(Connection& connection, const char* sql) {
  Statement statement = connection.prepare(sql);
  statement.step();
  return statement.integer(0);
}

// Article and unread counts of every feed. The totals come from the feed
// index alone; the unread marks sit in the read index, which knows no feed:
// few unread articles are looked up row by row, many are gathered as a set
// of ids that the walk over the feed index tests.
std::unordered_map<std::int64_t, ArticleCounts> counts_per_feed(Connection& connection, std::int64_t articles,
                                                          std::int64_t unread,
                                                          const std::vector<std::int64_t>& feed_ids) {
  std::unordered_map<std::int64_t, ArticleCounts> per_feed;
  per_feed.reserve(feed_ids.size());
  if (unread * kRowVisitCost < articles) {
    Statement total = connection.prepare("SELECT count(*) FROM articles WHERE feed_id = ?1");
    for (const std::int64_t id : feed_ids) {
      total.bind_all(id);
      total.step();
      per_feed[id].total = total.integer(0);
      total.reset();
    }
    Statement rows = connection.prepare(
        "SELECT feed_id, count(*) FROM articles INDEXED BY articles_read_idx WHERE is_read = 0 GROUP BY feed_id");
    while (rows.step()) {
      const auto found = per_feed.find(rows.integer(0));
      if (found != per_feed.end() && !rows.is_null(0)) found->second.unread = rows.integer(1);
    }
    return per_feed;
  }
  detail::RowSet unread_ids;
  {
    Statement collect = connection.prepare(
        "SELECT quarrowind_collect(?1, rowid) FROM articles INDEXED BY articles_read_idx WHERE is_read = 0");
    collect.bind_pointer(1, &unread_ids, detail::kRowSetPointer);
    collect.run();
    unread_ids.finish();
  }
  detail::FeedTally tally;
  Statement walk = connection.prepare(
      "SELECT count(*) FROM articles INDEXED BY articles_feed_idx WHERE quarrowind_tally(?1, ?2, feed_id, rowid)");
  walk.bind_pointer(1, &tally, detail::kFeedTallyPointer);
  walk.bind_pointer(2, &unread_ids, detail::kRowSetPointer);
  walk.run();
  for (const auto& [id, counted] : tally.feeds) per_feed[id] = {counted.total, counted.in_set};
  return per_feed;
}

}  // namespace

Overview Store::overview(const RefreshSnapshot& refresh) const {
  // The counts come from `model` when given, else from SQL.
  const auto answer = [&](const detail::ReadModel* model) {
    return read_now([&](Connection& connection) {
      // One snapshot for all parts, so the counts agree with each other.
      Transaction snapshot(connection, Transaction::Mode::Deferred);
      Overview overview;
      overview.refresh = refresh;

      std::vector<std::int64_t> feed_ids;
      {
        Statement rows = connection.prepare("SELECT id, title, error FROM feeds ORDER BY title COLLATE NOCASE, id");
        while (rows.step()) {
          FeedOverview& feed = overview.feeds.emplace_back();
          feed.id = rows.integer(0);
          feed.title = rows.text(1);
          feed.error = rows.text(2);
          feed_ids.push_back(feed.id);
        }
      }

      // Article counts per feed; the folder counts are sums over their feeds,
      // since a feed sits in a folder at most once.
      std::unordered_map<std::int64_t, ArticleCounts> per_feed;
      if (model) {
        detail::ReadModel::Counts counts = model->counts();
        overview.all = counts.all;
        overview.unread = counts.unread;
        overview.starred = counts.starred;
        per_feed = std::move(counts.per_feed);
      } else {
        // The check constraint admits only 0 and 1 as marks, so the read index
        // answers each count.
        overview.all = single_integer(connection, "SELECT count(*) FROM articles");
        overview.unread = single_integer(connection, "SELECT count(*) FROM articles WHERE is_read = 0");
        overview.starred =
            single_integer(connection, "SELECT count(*) FROM articles WHERE is_read IN (0, 1) AND is_starred = 1");
        per_feed = counts_per_feed(connection, overview.all, overview.unread, feed_ids);
      }

      std::unordered_map<std::int64_t, ArticleCounts> per_folder;
      std::unordered_map<std::int64_t, std::vector<std::int64_t>> folder_ids;
      {
        Statement links =
            connection.prepare("SELECT folder_id, feed_id FROM folder_feeds ORDER BY folder_id, feed_id");
        while (links.step()) {
          const std::int64_t folder_id = links.integer(0);
          const std::int64_t feed_id = links.integer(1);
          folder_ids[feed_id].push_back(folder_id);
          const auto found = per_feed.find(feed_id);
          ArticleCounts& sum = per_folder[folder_id];
          if (found != per_feed.end()) {
            sum.total += found->second.total;
            sum.unread += found->second.unread;
          }
        }
      }

      {
        Statement rows = connection.prepare("SELECT id, name FROM folders ORDER BY name COLLATE NOCASE, id");
        while (rows.step()) {
          const std::int64_t id = rows.integer(0);
          overview.folders.push_back({id, rows.text(1), per_folder[id]});
        }
      }

      for (FeedOverview& feed : overview.feeds) {
        if (const auto counted = per_feed.find(feed.id); counted != per_feed.end()) feed.counts = counted->second;
        if (auto linked = folder_ids.find(feed.id); linked != folder_ids.end()) {
          feed.folder_ids = std::move(linked->second);
        }
      }

      {
        Statement latest = connection.prepare("SELECT max(last_checked) FROM feeds");
        if (latest.step() && !latest.is_null(0)) overview.last_refresh = latest.text(0);
      }

      snapshot.commit();
      return overview;
    });
  };
  // Until the start-up pass is done, the counts come from SQL.
  if (!started_up()) return answer(nullptr);
  sync_model();
  // Shared for the whole answer: the counts come from the model.
  ReaderLock hold(model_lock_);
  return answer(model_.usable() ? &model_ : nullptr);
}

}  // namespace quarrowind
