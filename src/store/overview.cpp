// The overview the browser client shows beside the article list: folders and
// feeds with their counts, counts over all articles, refresh progress and the
// time of the last check.
#include <boost/json/array.hpp>

#include <unordered_map>

#include "store/store.h"

namespace quarrowind {
namespace {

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

}  // namespace

boost::json::object Store::bootstrap(const RefreshSnapshot& refresh) const {
  return read([&](Connection& connection) {
    const std::int64_t feed_count = single_integer(connection, "SELECT count(*) FROM feeds");

    boost::json::object counts;
    {
      Statement totals = connection.prepare(
          "SELECT count(*), coalesce(sum(is_read = 0), 0), coalesce(sum(is_starred = 1), 0) FROM articles");
      totals.step();
      counts["all"] = totals.integer(0);
      counts["unread"] = totals.integer(1);
      counts["starred"] = totals.integer(2);
    }

    // Article counts per feed, one pass over the articles; the folder counts
    // are sums over their feeds, since a feed sits in a folder at most once.
    std::unordered_map<std::int64_t, Counts> per_feed;
    {
      Statement rows = connection.prepare(
          "SELECT feed_id, count(*), sum(is_read = 0) FROM articles GROUP BY feed_id");
      while (rows.step()) per_feed[rows.integer(0)] = {rows.integer(1), rows.integer(2)};
    }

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
    {
      Statement rows = connection.prepare("SELECT id, title, error FROM feeds ORDER BY title COLLATE NOCASE, id");
      while (rows.step()) {
        const std::int64_t id = rows.integer(0);
        const auto counted = per_feed.find(id);
        const Counts sum = counted == per_feed.end() ? Counts{} : counted->second;
        auto linked = folder_ids.find(id);
        boost::json::object feed;
        feed["id"] = id;
        feed["title"] = rows.text(1);
        feed["folder_ids"] = linked == folder_ids.end() ? boost::json::array() : std::move(linked->second);
        feed["unread"] = sum.unread;
        feed["total"] = sum.total;
        feed["error"] = rows.text(2);
        feeds.emplace_back(std::move(feed));
      }
    }

    boost::json::value last_refresh = nullptr;
    {
      Statement latest = connection.prepare("SELECT max(last_checked) FROM feeds");
      if (latest.step() && !latest.is_null(0)) last_refresh = latest.text(0);
    }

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
