// The overview the browser client shows beside the article list: folders and
// feeds with their counts, counts over all articles, refresh progress and the
// time of the last check.
#include <boost/json/array.hpp>

#include <string>
#include <unordered_map>
#include <vector>

#include "store/row_set.h"
#include "store/store.h"

namespace quarrowind {
namespace {

// Visiting one row costs about as much as reading this many index entries.
constexpr std::int64_t kRowVisitCost = 8;

struct Counts {
  std::int64_t total = 0;
  std::int64_t unread = 0;
};

boost::json::object refresh_object(const RefreshSnapshot& refresh) {
  boost::json::object object;
  object["running"] = refresh.running;
  object["total"] = refresh.total;
  object["done"] = refresh.done;
  object["failed"] = refresh.failed;
  object["last_started"] = refresh.last_started;
  object["last_finished"] = refresh.last_finished;
  return object;
}

std::int64_t single_integer(Connection& connection, const char* sql) {
  Statement statement = connection.prepare(sql);
  statement.step();
  return statement.integer(0);
}

// Article and unread counts of every feed. The totals come from the feed
// index alone; the unread marks sit in the read index, which knows no feed:
// few unread articles are looked up row by row, many are gathered as a set
// of ids that the walk over the feed index tests.
std::unordered_map<std::int64_t, Counts> counts_per_feed(Connection& connection, std::int64_t articles,
                                                          std::int64_t unread,
                                                          const std::vector<std::int64_t>& feed_ids) {
  std::unordered_map<std::int64_t, Counts> per_feed;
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

boost::json::object Store::bootstrap(const RefreshSnapshot& refresh) const {
  return read([&](Connection& connection) {
    // One snapshot for all parts, so the counts agree with each other.
    Transaction snapshot(connection, Transaction::Mode::Deferred);

    struct FeedEntry {
      std::int64_t id;
      std::string title;
      std::string error;
    };
    std::vector<FeedEntry> feed_entries;
    std::vector<std::int64_t> feed_ids;
    {
      Statement rows = connection.prepare("SELECT id, title, error FROM feeds ORDER BY title COLLATE NOCASE, id");
      while (rows.step()) {
        feed_entries.push_back({rows.integer(0), rows.text(1), rows.text(2)});
        feed_ids.push_back(rows.integer(0));
      }
    }
    const auto feed_count = static_cast<std::int64_t>(feed_entries.size());

    // The check constraint admits only 0 and 1 as marks, so the read index
    // answers each count.
    const std::int64_t all = single_integer(connection, "SELECT count(*) FROM articles");
    const std::int64_t unread = single_integer(connection, "SELECT count(*) FROM articles WHERE is_read = 0");
    const std::int64_t starred =
        single_integer(connection, "SELECT count(*) FROM articles WHERE is_read IN (0, 1) AND is_starred = 1");
    boost::json::object counts;
    counts["all"] = all;
    counts["unread"] = unread;
    counts["starred"] = starred;

    // Article counts per feed; the folder counts are sums over their feeds,
    // since a feed sits in a folder at most once.
    std::unordered_map<std::int64_t, Counts> per_feed = counts_per_feed(connection, all, unread, feed_ids);

    std::unordered_map<std::int64_t, Counts> per_folder;
    std::unordered_map<std::int64_t, boost::json::array> folder_ids;
    {
      Statement links =
          connection.prepare("SELECT folder_id, feed_id FROM folder_feeds ORDER BY folder_id, feed_id");
      while (links.step()) {
        const std::int64_t folder_id = links.integer(0);
        const std::int64_t feed_id = links.integer(1);
        folder_ids[feed_id].emplace_back(folder_id);
        const auto found = per_feed.find(feed_id);
        Counts& sum = per_folder[folder_id];
        if (found != per_feed.end()) {
          sum.total += found->second.total;
          sum.unread += found->second.unread;
        }
      }
    }

    boost::json::array folders;
    {
      Statement rows = connection.prepare("SELECT id, name FROM folders ORDER BY name COLLATE NOCASE, id");
      while (rows.step()) {
        const std::int64_t id = rows.integer(0);
        const Counts sum = per_folder[id];
        boost::json::object folder;
        folder["id"] = id;
        folder["name"] = rows.text(1);
        folder["unread"] = sum.unread;
        folder["total"] = sum.total;
        folders.emplace_back(std::move(folder));
      }
    }

    boost::json::array feeds;
    for (FeedEntry& entry : feed_entries) {
      const auto counted = per_feed.find(entry.id);
      const Counts sum = counted == per_feed.end() ? Counts{} : counted->second;
      auto linked = folder_ids.find(entry.id);
      boost::json::object feed;
      feed["id"] = entry.id;
      feed["title"] = std::move(entry.title);
      feed["folder_ids"] = linked == folder_ids.end() ? boost::json::array() : std::move(linked->second);
      feed["unread"] = sum.unread;
      feed["total"] = sum.total;
      feed["error"] = std::move(entry.error);
      feeds.emplace_back(std::move(feed));
    }

    boost::json::value last_refresh = nullptr;
    {
      Statement latest = connection.prepare("SELECT max(last_checked) FROM feeds");
      if (latest.step() && !latest.is_null(0)) last_refresh = latest.text(0);
    }

    snapshot.commit();

    boost::json::object overview;
    overview["configured"] = feed_count > 0;
    overview["folders"] = std::move(folders);
    overview["feeds"] = std::move(feeds);
    overview["counts"] = std::move(counts);
    overview["refresh"] = refresh_object(refresh);
    overview["last_refresh"] = std::move(last_refresh);
    return overview;
  });
}

}  // namespace quarrowind
