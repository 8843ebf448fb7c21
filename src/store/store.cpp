#include "store/store.h"

#include <sys/stat.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "store/like_match.h"
#include "store/row_set.h"

namespace quarrowind {
namespace {

constexpr const char* kSchema[] = {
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

// Settings of every connection that change speed, not results: no memory
// map of the file (a map of every pooled connection made the whole file
// count as the process's memory); a larger page cache keeps the pages a big
// write touches, so they are written to the log once; temporary sort and set
// structures stay in memory.
constexpr const char* kCacheSize = "PRAGMA cache_size = -16384";
constexpr const char* kScanCacheSize = "PRAGMA cache_size = -1024";
constexpr const char* kConnectionSettings[] = {
    "PRAGMA mmap_size = 0",
    kCacheSize,
    "PRAGMA temp_store = MEMORY",
};

// Connections kept open for reuse; more may be open at busy times.
constexpr std::size_t kIdleConnections = 16;

// Rewrites stored texts that still carry a feed service's delivery notice:
// those of `selected`, the articles whose text quarrowind_notice() found.
void remove_delivery_notices(Connection& connection, const std::vector<std::int64_t>& selected) {
  struct Rewrite {
    std::int64_t id;
    std::string content;
  };
  std::vector<Rewrite> rewrites;
  Statement select = connection.prepare("SELECT content FROM articles WHERE id = ?");
  for (const std::int64_t id : selected) {
    select.bind_all(id);
    if (select.step()) {
      std::string stored = select.text(0);
      std::string cleaned = strip_known_boilerplate(stored);
      if (cleaned != stored) rewrites.push_back({id, std::move(cleaned)});
    }
    select.reset();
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

// quarrowind_notice(content): `lower(content) LIKE '%delivered by politep%'`
// without the lower-cased copy of every text.
void notice_function(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!text) {
    sqlite3_result_null(context);
    return;
  }
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  sqlite3_result_int(context, detail::has_delivery_notice(std::string_view(text, size)) ? 1 : 0);
}

std::int64_t data_version(Connection& connection) {
  Statement version = connection.prepare("PRAGMA data_version");
  version.step();
  return version.integer(0);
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
  start_up_ = std::thread([this] { start_up_pass(); });
}

Store::~Store() {
  if (start_up_.joinable()) start_up_.join();
}

Connection Store::connect() const {
  Connection connection(database_path_);
  for (const char* statement : kConnectionSettings) connection.execute(statement);
  detail::register_row_set_functions(connection.handle());
  check_sqlite(connection.handle(),
               sqlite3_create_function_v2(connection.handle(), "quarrowind_notice", 1,
                                          SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                          notice_function, nullptr, nullptr, nullptr));
  return connection;
}

void Store::initialize() {
  MutexLock lock(write_lock_);
  writer_.emplace(connect());
  writer_->switch_to_wal();
  for (const char* statement : kSchema) writer_->execute(statement);
}

void Store::start_up_pass() {
  // Held until started_up_ is set, so that every write that follows finds
  // the pass done.
  MutexLock lock(write_lock_);
  try {
    // The model and the clean-up pass's selection come from one pass over
    // the rows; the rewrite touches texts only, which the model does not
    // hold.
    std::vector<std::int64_t> notices;
    load_model(&notices);
    remove_delivery_notices(*writer_, notices);
  } catch (...) {
    // The model stays stale (loaded again before the next answer from it);
    // read() and article() report the failure.
    start_up_failure_ = std::current_exception();
  }
  {
    MutexLock done(start_up_lock_);
    started_up_.store(true, std::memory_order_release);
  }
  start_up_done_.notify_all();
}

void Store::wait_for_start_up() const {
  if (!started_up()) {
    MutexLock lock(start_up_lock_);
    start_up_lock_.wait(start_up_done_, [this] { return started_up(); });
  }
  if (start_up_failure_) std::rethrow_exception(start_up_failure_);
}

void Store::load_model(std::vector<std::int64_t>* notices) const {
  WriterLock hold(model_lock_);
  model_stale_ = true;  // until the load completes
  Transaction snapshot(*writer_, Transaction::Mode::Deferred);
  const std::int64_t version = data_version(*writer_);
  // A commit of another connection after `version` makes the next answer
  // load again, so the helper's later snapshot is safe to combine.
  const ConnectionPool::Lease helper = pool_.acquire();
  // The pass reads each page once: a small page cache serves it as well and
  // keeps the pages it read from staying in the process's memory.
  writer_->execute(kScanCacheSize);
  helper->execute(kScanCacheSize);
  model_.load(*writer_, notices, &*helper);
  writer_->execute(kCacheSize);
  helper->execute(kCacheSize);
  snapshot.commit();
  model_version_ = version;
  model_stale_ = false;
}

void Store::sync_model() const {
  MutexLock lock(write_lock_);
  if (!model_stale_ && data_version(*writer_) == model_version_) return;
  load_model(nullptr);
}

void Store::apply(const ModelChange& change) {
  if (!change) return;
  WriterLock hold(model_lock_);
  bool kept = false;
  try {
    kept = change(model_);
  } catch (...) {  // a half-made change: load the model again
  }
  if (!kept) model_stale_ = true;
}

}  // namespace quarrowind
