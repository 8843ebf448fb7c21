// The overview the browser client shows beside the article list: folders and
// feeds with their counts, counts over all articles, refresh progress and the
// time of the last check.
#include <string>
#include <unordered_map>
#include <vector>

#include "store/store.h"

namespace quarrowind {

Overview Store::overview(const RefreshSnapshot& refresh) const {
  if (auto overview = from_model([&](const detail::ReadModel& model) { return model.overview(refresh); })) {
    return std::move(*overview);
  }
  return overview_by_sql(refresh);
}

Overview Store::overview_by_sql(const RefreshSnapshot& refresh) const {
  const ConnectionPool::Lease connection = pool_.acquire();
  // One snapshot for all parts, so the counts agree with each other.
  Transaction snapshot(*connection, Transaction::Mode::Deferred);
  Overview overview;
  overview.refresh = refresh;
  {
    Statement totals = connection->prepare(
        "SELECT count(*), coalesce(sum(is_read = 0), 0), coalesce(sum(is_starred = 1), 0) FROM articles");
    totals.step();
    overview.all = totals.integer(0);
    overview.unread = totals.integer(1);
    overview.starred = totals.integer(2);
  }
  // Article counts per feed; the folder counts are sums over their feeds,
  // since a feed sits in a folder at most once.
  std::unordered_map<std::int64_t, ArticleCounts> per_feed;
  {
    Statement rows =
        connection->prepare("SELECT feed_id, count(*), coalesce(sum(is_read = 0), 0) FROM articles GROUP BY feed_id");
    while (rows.step()) per_feed[rows.integer(0)] = {rows.integer(1), rows.integer(2)};
  }
  std::unordered_map<std::int64_t, ArticleCounts> per_folder;
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> folder_ids;
  {
    Statement links = connection->prepare("SELECT folder_id, feed_id FROM folder_feeds ORDER BY folder_id, feed_id");
    while (links.step()) {
      const std::int64_t folder_id = links.integer(0);
      const std::int64_t feed_id = links.integer(1);
      folder_ids[feed_id].push_back(folder_id);
      ArticleCounts& sum = per_folder[folder_id];
      if (const auto found = per_feed.find(feed_id); found != per_feed.end()) {
        sum.total += found->second.total;
        sum.unread += found->second.unread;
      }
    }
  }
  {
    Statement rows = connection->prepare("SELECT id, name FROM folders ORDER BY name COLLATE NOCASE, id");
    while (rows.step()) {
      const std::int64_t id = rows.integer(0);
      overview.folders.push_back({id, rows.text(1), per_folder[id]});
    }
  }
  {
    Statement rows = connection->prepare("SELECT id, title, error FROM feeds ORDER BY title COLLATE NOCASE, id");
    while (rows.step()) {
      FeedOverview& feed = overview.feeds.emplace_back();
      feed.id = rows.integer(0);
      feed.title = rows.text(1);
      feed.error = rows.text(2);
      if (const auto counted = per_feed.find(feed.id); counted != per_feed.end()) feed.counts = counted->second;
      if (auto linked = folder_ids.find(feed.id); linked != folder_ids.end()) {
        feed.folder_ids = std::move(linked->second);
      }
    }
  }
  {
    Statement latest = connection->prepare("SELECT max(last_checked) FROM feeds");
    if (latest.step() && !latest.is_null(0)) overview.last_refresh = latest.text(0);
  }
  snapshot.commit();
  return overview;
}

}  // namespace quarrowind
