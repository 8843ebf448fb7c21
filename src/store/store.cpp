#include "store/store.h"

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "store/row_set.h"

namespace quarrowind {
namespace {

constexpr const char* kSchema[] = {
    "PRAGMA journal_mode = WAL",
    "CREATE TABLE IF NOT EXISTS meta ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS folders ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE)",
    "CREATE TABLE IF NOT EXISTS feeds ("
    " id INTEGER PRIMARY KEY,"
    " url TEXT NOT NULL UNIQUE,"
    " title TEXT NOT NULL,"
    " site_url TEXT NOT NULL DEFAULT '',"
    " etag TEXT NOT NULL DEFAULT '',"
    " last_modified TEXT NOT NULL DEFAULT '',"
    " last_checked TEXT NOT NULL DEFAULT '',"
    " error TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS folder_feeds ("
    " folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,"
    " feed_id INTEGER NOT NULL REFERENCES feeds(id) ON DELETE CASCADE,"
    " PRIMARY KEY (folder_id, feed_id))",
    "CREATE TABLE IF NOT EXISTS articles ("
    " id INTEGER PRIMARY KEY,"
    " feed_id INTEGER NOT NULL REFERENCES feeds(id) ON DELETE CASCADE,"
    " article_key TEXT NOT NULL UNIQUE,"
    " title TEXT NOT NULL,"
    " link TEXT NOT NULL DEFAULT '',"
    " content TEXT NOT NULL DEFAULT '',"
    " published TEXT NOT NULL DEFAULT '',"
    " inserted_at TEXT NOT NULL,"
    " is_read INTEGER NOT NULL DEFAULT 0 CHECK (is_read IN (0, 1)),"
    " is_starred INTEGER NOT NULL DEFAULT 0 CHECK (is_starred IN (0, 1)))",
    "CREATE INDEX IF NOT EXISTS articles_feed_idx ON articles(feed_id)",
    "CREATE INDEX IF NOT EXISTS articles_date_idx ON articles(published DESC, id DESC)",
    "CREATE INDEX IF NOT EXISTS articles_read_idx ON articles(is_read, is_starred)",
};

// Settings of every connection that change speed, not results: the file is
// read through a memory map (no copy per page, and the mapping lives as long
// as the pooled connection); a larger page cache keeps the pages a big write
// touches, so they are written to the log once; temporary sort and set
// structures stay in memory.
constexpr const char* kConnectionSettings[] = {
    "PRAGMA mmap_size = 2147418112",
    "PRAGMA cache_size = -16384",
    "PRAGMA temp_store = MEMORY",
};

// Connections kept open for reuse; more may be open at busy times.
constexpr std::size_t kIdleConnections = 16;

// Rewrites stored texts that still carry a feed service's delivery notice.
void remove_delivery_notices(Connection& connection) {
  struct Rewrite {
    std::int64_t id;
    std::string content;
  };
  std::vector<Rewrite> rewrites;
  Statement select =
      connection.prepare("SELECT id, content FROM articles WHERE lower(content) LIKE '%delivered by politep%'");
  while (select.step()) {
    std::string stored = select.text(1);
    std::string cleaned = strip_known_boilerplate(stored);
    if (cleaned != stored) rewrites.push_back({select.integer(0), std::move(cleaned)});
  }
  if (rewrites.empty()) return;
  Transaction transaction(connection, Transaction::Mode::Deferred);
  Statement update = connection.prepare("UPDATE articles SET content = ? WHERE id = ?");
  for (const Rewrite& rewrite : rewrites) {
    update.bind_all(rewrite.content, rewrite.id).run();
    update.reset();
  }
  transaction.commit();
}

// The engine's memory statistics take one process-wide mutex on every
// allocation, which readers on many threads then queue for. Must run before
// the engine is first used; later calls are refused harmlessly.
void configure_engine_once() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Store::Store(std::filesystem::path database_path)
    : database_path_((configure_engine_once(), std::move(database_path))),
      pool_([this] { return connect(); }, kIdleConnections) {
  const std::filesystem::path folder = database_path_.parent_path().empty() ? "." : database_path_.parent_path();
  create_directories(folder, 0700);
  ::chmod(folder.c_str(), 0700);  // tighten a folder that existed before; failure is harmless
  initialize();
  ::chmod(database_path_.c_str(), 0600);
}

Connection Store::connect() const {
  Connection connection(database_path_);
  for (const char* statement : kConnectionSettings) connection.execute(statement);
  detail::register_row_set_functions(connection.handle());
  return connection;
}

void Store::initialize() {
  MutexLock lock(write_lock_);
  const ConnectionPool::Lease connection = pool_.acquire();
  for (const char* statement : kSchema) connection->execute(statement);
  remove_delivery_notices(*connection);
}

}  // namespace quarrowind
