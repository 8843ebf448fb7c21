// The subscription set: replacing it from an import, and reading it back as
// subscription records or as feed rows for a refresh.
#include <algorithm>
#include <string>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "store/store.h"

namespace quarrowind {
namespace {

FeedRow feed_row_from(const Statement& row) {
  FeedRow feed;
  feed.id = row.integer("id");
  feed.url = row.text("url");
  feed.title = row.text("title");
  feed.site_url = row.text("site_url");
  feed.etag = row.text("etag");
  feed.last_modified = row.text("last_modified");
  feed.last_checked = row.text("last_checked");
  feed.error = row.text("error");
  return feed;
}

constexpr const char* FEED_COLUMNS = "id, url, title, site_url, etag, last_modified, last_checked, error";

// The prepared statements of one import, reused for every record.
struct ImportStatements {
  explicit ImportStatements(Connection& c)
      : upsert_feed(c.prepare(
            "INSERT INTO feeds (url, title, site_url) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (url) DO UPDATE SET title = excluded.title, "
            "site_url = CASE WHEN excluded.site_url <> '' THEN excluded.site_url ELSE feeds.site_url END")),
        feed_id(c.prepare("SELECT id FROM feeds WHERE url = ?")),
        add_folder(c.prepare("INSERT OR IGNORE INTO folders (name) VALUES (?)")),
        folder_id(c.prepare("SELECT id FROM folders WHERE name = ?")),
        link(c.prepare("INSERT OR IGNORE INTO folder_feeds (folder_id, feed_id) VALUES (?, ?)")) {}

  Statement upsert_feed;
  Statement feed_id;
  Statement add_folder;
  Statement folder_id;
  Statement link;
};

std::int64_t single_id(Statement& statement) {
  if (!statement.step()) throw DatabaseError(SQLITE_INTERNAL, "row vanished during import");
  const std::int64_t id = statement.integer(0);
  statement.reset();
  return id;
}

}  // namespace

Store::ImportResult Store::import_subscriptions(const std::vector<Subscription>& feeds) {
  return write_own([&](Connection& connection, const detail::ReadModel*, ModelChange& model_change) {
        ImportStatements sql(connection);
        ImportResult result;
        result.feed_ids.reserve(feeds.size());
        // Folder ids by exact name; stable for the life of this transaction.
        std::unordered_map<std::string, std::int64_t> folder_ids;
        // The folders of each imported feed; a later record of the same url
        // replaces the links of an earlier one.
        std::unordered_map<std::int64_t, std::vector<std::int64_t>> links;

        // The links are rebuilt from the records below. Dropping them all
        // first also keeps the removal of feeds cheap: folder_feeds has no
        // index on feed_id, so each cascading delete scans the whole table.
        connection.execute("DELETE FROM folder_feeds");

        for (const Subscription& feed : feeds) {
          sql.upsert_feed.bind_all(feed.url, feed.title, feed.site_url).run();
          sql.upsert_feed.reset();
          const std::int64_t feed_id = single_id(sql.feed_id.bind_all(feed.url));
          result.feed_ids.push_back(feed_id);

          std::vector<std::int64_t>& feed_folders = links[feed_id];
          feed_folders.clear();
          for (const std::string& name : feed.folders) {
            auto found = folder_ids.find(name);
            if (found == folder_ids.end()) {
              sql.add_folder.bind_all(name).run();
              sql.add_folder.reset();
              found = folder_ids.emplace(name, single_id(sql.folder_id.bind_all(name))).first;
            }
            feed_folders.push_back(found->second);
          }
        }
        result.folder_count = folder_ids.size();

        // Feeds that the list no longer names go, with their articles. The
        // difference is taken here rather than in one statement so that no
        // bound on parameters per statement limits the size of an import.
        std::vector<std::int64_t> removed;
        Statement all_ids = connection.prepare("SELECT id FROM feeds");
        while (all_ids.step()) {
          if (!links.contains(all_ids.integer(0))) removed.push_back(all_ids.integer(0));
        }
        Statement remove = connection.prepare("DELETE FROM feeds WHERE id = ?");
        for (const std::int64_t id : removed) {
          remove.bind_all(id).run();
          remove.reset();
        }

        for (const auto& [feed_id, folders] : links) {
          for (const std::int64_t folder_id : folders) {
            sql.link.bind_all(folder_id, feed_id).run();
            sql.link.reset();
          }
        }
        connection.execute(
            "DELETE FROM folders WHERE NOT EXISTS "
            "(SELECT 1 FROM folder_feeds WHERE folder_feeds.folder_id = folders.id)");
        connection.execute(
            "INSERT INTO meta (key, value) VALUES ('configured', '1') "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value");

        // The same set for the model: the folders that kept a link, by the
        // same rule as the deletion above.
        auto imported = std::make_shared<detail::ImportedSet>();
        imported->removed_feeds = std::move(removed);
        for (std::size_t i = 0; i < feeds.size(); ++i) imported->feeds.push_back({result.feed_ids[i], feeds[i].title});
        std::unordered_set<std::int64_t> linked;
        for (const auto& [feed_id, folders] : links) {
          for (const std::int64_t folder_id : folders) {
            imported->links.emplace_back(folder_id, feed_id);
            linked.insert(folder_id);
          }
        }
        for (const auto& [name, folder_id] : folder_ids) {
          if (linked.contains(folder_id)) imported->folders.push_back({folder_id, name, {}});
        }
        model_change = [imported](detail::ReadModel& model) { model.set_subscriptions(*imported); };
        return result;
      });
}

std::vector<Subscription> Store::subscriptions() const {
  const ConnectionPool::Lease connection = pool_.acquire();
  std::vector<Subscription> result;
  Statement rows = connection->prepare(
      "SELECT feeds.id, feeds.url, feeds.title, feeds.site_url, folders.name "
      "FROM feeds "
      "LEFT JOIN folder_feeds ON folder_feeds.feed_id = feeds.id "
      "LEFT JOIN folders ON folders.id = folder_feeds.folder_id "
      "ORDER BY feeds.id, folders.name COLLATE NOCASE, folders.id");
  std::int64_t current = 0;
  while (rows.step()) {
    const std::int64_t id = rows.integer(0);
    if (result.empty() || id != current) {
      current = id;
      result.push_back({rows.text(1), rows.text(2), rows.text(3), {}});
    }
    if (!rows.is_null(4)) {
      std::string name = rows.text(4);
      if (!name.empty()) result.back().folders.push_back(std::move(name));
    }
  }
  return result;
}

std::vector<FeedRow> Store::feed_rows(const std::optional<std::vector<std::int64_t>>& feed_ids) const {
  std::vector<FeedRow> result;
  if (feed_ids && feed_ids->empty()) return result;
  const ConnectionPool::Lease connection = pool_.acquire();
  if (!feed_ids) {
    Statement rows = connection->prepare(std::string("SELECT ") + FEED_COLUMNS + " FROM feeds ORDER BY id");
    while (rows.step()) result.push_back(feed_row_from(rows));
    return result;
  }

  std::vector<std::int64_t> ids = *feed_ids;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // One lookup per id, all inside one read transaction: any number of ids,
  // one consistent state, and the order of the sorted ids.
  Transaction snapshot(*connection, Transaction::Mode::Deferred);
  Statement row = connection->prepare(std::string("SELECT ") + FEED_COLUMNS + " FROM feeds WHERE id = ?");
  for (const std::int64_t id : ids) {
    row.bind_all(id);
    if (row.step()) result.push_back(feed_row_from(row));
    row.reset();
  }
  snapshot.commit();
  return result;
}

}  // namespace quarrowind
