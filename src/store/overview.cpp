// The overview the browser client shows beside the article list: folders and
// feeds with their counts, counts over all articles, refresh progress and the
// time of the last check.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/store.h"

namespace quarrowind {
namespace {

// The unread ids are kept as one bit per id between the lowest and the
// highest stored id while that range needs at most this many bits (16 MB);
// the reader's own ids are dense, so only ids set by another program go
// beyond it.
constexpr std::int64_t MAX_ID_BITS = std::int64_t{1} << 27;

struct ArticleTally {
  std::unordered_map<std::int64_t, ArticleCounts> per_feed;
  std::int64_t all = 0;
  std::int64_t unread = 0;
};

// Article and unread counts per feed from the feed index and the read index
// alone: the rows themselves, with their texts, are a hundred times larger.
// The walk over the feed index counts every article and tests each against
// the unread ids the read index lists. Nothing when the ids are too sparse.
std::optional<ArticleTally> tally_from_indexes(Connection& connection) {
  ArticleTally tally;
  const auto range = detail::article_id_range(connection);
  if (!range) return tally;
  const auto [low, high] = *range;
  if (static_cast<__int128>(high) - low >= MAX_ID_BITS) return std::nullopt;
  std::vector<bool> unread(static_cast<std::size_t>(high - low + 1));
  {
    Statement ids = connection.prepare("SELECT id FROM articles WHERE is_read = 0");
    while (ids.step()) unread[static_cast<std::size_t>(ids.integer(0) - low)] = true;
  }
  Statement walk = connection.prepare("SELECT feed_id, id FROM articles");
  ArticleCounts* counts = nullptr;
  std::int64_t feed_id = 0;
  while (walk.step()) {
    // The walk goes feed by feed: one map look-up per feed, not per row.
    if (!counts || walk.integer(0) != feed_id) {
      feed_id = walk.integer(0);
      counts = &tally.per_feed[feed_id];
    }
    const bool is_unread = unread[static_cast<std::size_t>(walk.integer(1) - low)];
    ++counts->total;
    ++tally.all;
    if (is_unread) ++counts->unread, ++tally.unread;
  }
  return tally;
}

// The same, with the engine grouping the rows.
ArticleTally tally_from_rows(Connection& connection) {
  ArticleTally tally;
  Statement rows =
      connection.prepare("SELECT feed_id, count(*), coalesce(sum(is_read = 0), 0) FROM articles GROUP BY feed_id");
  while (rows.step()) {
    const ArticleCounts counts{rows.integer(1), rows.integer(2)};
    tally.per_feed[rows.integer(0)] = counts;
    tally.all += counts.total;
    tally.unread += counts.unread;
  }
  return tally;
}

}  // namespace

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
  // Article counts per feed; the folder counts are sums over their feeds,
  // since a feed sits in a folder at most once.
  std::optional<ArticleTally> tally = tally_from_indexes(*connection);
  if (!tally) tally = tally_from_rows(*connection);
  std::unordered_map<std::int64_t, ArticleCounts>& per_feed = tally->per_feed;
  overview.all = tally->all;
  overview.unread = tally->unread;
  {
    Statement starred = connection->prepare("SELECT count(*) FROM articles WHERE is_starred = 1");
    starred.step();
    overview.starred = starred.integer(0);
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
