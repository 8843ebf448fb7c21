#include "store/store.h"

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "store/like_match.h"

namespace quarrowind {
namespace {

constexpr const char* SCHEMA[] = {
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
constexpr const char* CACHE_SIZE = "PRAGMA cache_size = -16384";
constexpr const char* SCAN_CACHE_SIZE = "PRAGMA cache_size = -1024";
constexpr const char* CONNECTION_SETTINGS[] = {
    "PRAGMA mmap_size = 0",
    CACHE_SIZE,
    "PRAGMA temp_store = MEMORY",
};

// The log is copied into the database file once it holds this many pages
// (the engine's own default for its automatic checkpoint).
constexpr int CHECKPOINT_FRAMES = 1000;

// The model's load reads the articles in this many parts at once, each
// through its own connection on its own thread: one pass over a million rows
// takes about half a second on one thread, and four threads suit the cores
// of a laptop.
constexpr std::size_t LOAD_PARTS = 4;

// Connections kept open for reuse; more may be open at busy times.
constexpr std::size_t IDLE_CONNECTIONS = 16;

// Rewrites stored texts that still carry a feed service's delivery notice:
// those of `selected`, the articles whose text quarrowind_notice() found,
// inside the caller's transaction.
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
  Statement update = connection.prepare("UPDATE articles SET content = ? WHERE id = ?");
  for (const Rewrite& rewrite : rewrites) {
    update.bind_all(rewrite.content, rewrite.id).run();
    update.reset();
  }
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

// For the writer and the watch, which keep the statement prepared.
std::int64_t data_version(Connection& connection) {
  const Connection::Cached version = connection.cached("PRAGMA data_version");
  version->step();
  return version->integer(0);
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
    : database_path_(std::move(database_path)), pool_([this] { return connect(); }, IDLE_CONNECTIONS) {
  // The process-wide engine settings, before this store opens its first
  // connection (the pool opens none until it is asked).
  configure_engine_once();
  const std::filesystem::path folder = database_path_.parent_path().empty() ? "." : database_path_.parent_path();
  create_directories(folder, 0700);
  ::chmod(folder.c_str(), 0700);  // tighten a folder that existed before; failure is harmless
  {
    MutexLock lock(write_lock_);
    writer_.emplace(connect());
    writer_->switch_to_wal();
    for (const char* statement : SCHEMA) writer_->execute(statement);
    // Replaces the automatic checkpoint (see checkpoint_if_due()).
    sqlite3_wal_hook(
        writer_->handle(),
        [](void* frames, sqlite3*, const char*, int pages) {
          *static_cast<int*>(frames) = pages;
          return SQLITE_OK;
        },
        &wal_frames_);
  }
  {
    MutexLock lock(watch_lock_);
    watch_.emplace(connect());
  }
  ::chmod(database_path_.c_str(), 0600);
  loader_ = std::thread([this] { loader_main(); });
}

Store::~Store() {
  {
    MutexLock lock(loader_lock_);
    stopping_ = true;
  }
  loader_wake_.notify_all();
  if (loader_.joinable()) loader_.join();
}

Connection Store::connect() const {
  Connection connection(database_path_);
  for (const char* statement : CONNECTION_SETTINGS) connection.execute(statement);
  check_sqlite(connection.handle(),
               sqlite3_create_function_v2(connection.handle(), "quarrowind_notice", 1,
                                          SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                          notice_function, nullptr, nullptr, nullptr));
  return connection;
}

std::int64_t Store::watch_version() const {
  MutexLock lock(watch_lock_);
  return data_version(*watch_);
}

void Store::request_load() const {
  {
    MutexLock lock(loader_lock_);
    // A load under way installs only what no commit overtook, so a request
    // made meanwhile is settled by it or made again by the next read.
    if (loading_) return;
    load_wanted_ = true;
  }
  loader_wake_.notify_one();
}

Store::OwnWrite Store::begin_own_write() {
  write_in_flight_.store(true);
  return {};
}

void Store::look_before(OwnWrite& own) {
  // Inside the immediate transaction: no other connection can commit until
  // ours has.
  own.writer_version = data_version(*writer_);
  const std::int64_t before = watch_version();
  {
    ReaderLock hold(model_lock_);
    own.exact = model_current_ && model_version_ == before;
  }
  if (own.exact) {
    MutexLock lock(commit_lock_);
    write_state_.store(WriteState::Open);
  }
}

void Store::commit(const OwnWrite& own, Transaction& transaction) {
  if (own.exact) {
    // Writing the changed pages to the log now makes the engine start the
    // log afresh (when it does) while the write is still Open, not during
    // the COMMIT, where a read could not tell it from the commit itself and
    // would wait for the sync.
    check_sqlite(writer_->handle(), sqlite3_db_cacheflush(writer_->handle()));
    const std::int64_t before = watch_version();
    MutexLock lock(commit_lock_);
    version_at_commit_.store(before);
    write_state_.store(WriteState::Committing);
  }
  transaction.commit();
}

void Store::checkpoint_if_due() {
  if (wal_frames_ < CHECKPOINT_FRAMES) return;
  wal_frames_ = 0;
  // Passive: copies what no reader still needs; failures are harmless here
  // (the log stays and the next commit tries again).
  sqlite3_wal_checkpoint_v2(writer_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool Store::wait_for_settled_commit() const {
  MutexLock lock(commit_lock_);
  if (write_state_.load() != WriteState::Committing) return false;
  commit_lock_.wait(commit_settled_, [this] { return write_state_.load() != WriteState::Committing; });
  return true;
}

void Store::finish_own_write(const OwnWrite& own, const ModelChange* change) {
  std::optional<std::int64_t> after;
  bool alone = false;  // no other connection committed since our transaction
  try {
    after = watch_version();
    alone = data_version(*writer_) == own.writer_version;
  } catch (...) {
    after.reset();
  }
  bool load = false;
  {
    WriterLock hold(model_lock_);
    if (change && own.exact && after && alone) {
      try {
        if (*change) (*change)(model_);
        model_version_ = *after;
      } catch (...) {  // a half-made or unknown change
        model_current_ = false;
      }
    } else if (!change && after && model_version_ == *after) {
      // Failed, and nothing was committed by anyone: the model stays exact.
    } else {
      model_current_ = false;
    }
    load = !model_current_;
    write_in_flight_.store(false);
  }
  {
    MutexLock lock(commit_lock_);
    write_state_.store(WriteState::None);
  }
  commit_settled_.notify_all();
  if (load) request_load();
}

void Store::loader_main() {
  // The start-up pass: the first load finds the texts with a delivery
  // notice in the same pass over the rows; they are rewritten after it (the
  // model holds no texts, so the rewrite leaves it exact).
  try {
    std::vector<std::int64_t> notices;
    load_model(&notices);
    write_own([&](Connection& connection, const detail::ReadModel*, ModelChange&) {
      remove_delivery_notices(connection, notices);
    });
    cleaned_.store(true);
  } catch (...) {
    // The model stays unloaded (lists are answered with SQL, and the next
    // read asks again); article() keeps cleaning texts as it reads them.
  }
  {
    MutexLock lock(loader_lock_);
    started_up_ = true;
    loading_ = false;
  }
  loader_wake_.notify_all();
  while (true) {
    {
      MutexLock lock(loader_lock_);
      loader_lock_.wait(loader_wake_, [this]() QW_REQUIRES(loader_lock_) { return load_wanted_ || stopping_; });
      if (stopping_) return;
      load_wanted_ = false;
      loading_ = true;
    }
    try {
      load_model(nullptr);
    } catch (...) {
      // Answers stay with SQL; the next read asks again.
    }
    MutexLock lock(loader_lock_);
    loading_ = false;
  }
}

void Store::wait_for_start_up() const {
  MutexLock lock(loader_lock_);
  loader_lock_.wait(loader_wake_, [this]() QW_REQUIRES(loader_lock_) { return started_up_; });
}

void Store::load_model(std::vector<std::int64_t>* notices) {
  // Loads run beside own writes; a load that a commit overtook is not
  // installed. After two of those, the third holds write_lock_ throughout.
  constexpr int ATTEMPTS = 3;
  for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    const bool locked = attempt == ATTEMPTS;
    std::optional<MutexLock> hold_writes;
    if (locked) hold_writes.emplace(write_lock_);
    std::vector<std::int64_t> found;
    detail::ReadModel fresh;
    const std::int64_t version = watch_version();
    {
      std::vector<ConnectionPool::Lease> leases;
      const auto lease = [&]() -> Connection& {
        leases.push_back(pool_.acquire());
        // The pass reads each page once: a small page cache serves it as
        // well and keeps the pages it read from staying in the process's
        // memory.
        leases.back()->execute(SCAN_CACHE_SIZE);
        return *leases.back();
      };
      Connection& connection = lease();
      Transaction snapshot(connection, Transaction::Mode::Deferred);
      fresh.load(connection, notices ? &found : nullptr, LOAD_PARTS - 1, lease);
      snapshot.commit();
      for (ConnectionPool::Lease& each : leases) each->execute(CACHE_SIZE);
    }
    if (!locked) hold_writes.emplace(write_lock_);
    if (watch_version() != version && attempt < ATTEMPTS) continue;
    if (notices) *notices = std::move(found);
    WriterLock hold(model_lock_);
    model_ = std::move(fresh);
    model_version_ = version;
    model_current_ = true;
    return;
  }
}

}  // namespace quarrowind
