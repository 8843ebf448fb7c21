// The reader's lasting data in one SQLite file: feeds, folders, articles and
// settings. Created once at start-up and shared (std::shared_ptr) by the HTTP
// threads, the reader service and the refresh; every public method may be
// called from any thread. Answers are plain records
// (store/reading_records.h); invalid input is rejected by the callers before
// it reaches the store.
//
// Connections. Every write of this process runs on the one writer
// connection, under the write lock, so at most one write transaction of this
// process exists at a time. Reads take a connection of their own from the
// store's pool (open connections kept for reuse, never shared by two
// operations at a time, never left inside a transaction); they proceed
// beside a write (WAL) and see the last committed state. No connection maps
// the file into memory: what the process holds resident is its own.
//
// The read model (store/read_model.h) answers the article list, the search
// and the overview's counts from memory. Its invariants:
//  - It holds every stored article's id, feed, sort time, marks and title,
//    every feed's title and every folder link, as of a commit C; the writer
//    connection's `PRAGMA data_version` at C is model_version_. It never
//    holds article texts.
//  - The store's own writers change it after their commit and before they
//    release the write lock, so C follows each of them. A write through
//    write(fn), whose effect the store cannot know, marks it stale instead.
//  - The writer connection's data_version changes exactly when another
//    connection (another process, the sqlite3 shell, a pooled connection)
//    has committed; before each answer, sync_model() compares it and, when it
//    differs or the model is stale, loads the model again. So every answer
//    includes every commit made before the answer began.
//  - Locks: write_lock_ (taken first) guards the writer connection,
//    model_version_ and model_stale_; model_lock_ guards model_, held
//    exclusively to change it (only ever with write_lock_ held) and shared
//    to answer from it (never while then taking write_lock_).
//  - It is first loaded by the start-up pass (see the constructor); until
//    started_up() the lists and the overview are answered with SQL and
//    take neither model_lock_ nor write_lock_.
//  - When the model cannot represent the stored data exactly (see
//    read_model.h), the store answers with SQL as before.
//  - Start-up: start_up_lock_ (taken after write_lock_, never before it)
//    only lets waiters sleep until started_up_.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/records.h"
#include "base/shared_mutex.h"
#include "store/article_filter.h"
#include "store/connection_pool.h"
#include "store/read_model.h"
#include "store/reading_records.h"
#include "store/sqlite.h"

namespace quarrowind {

class Store {
 public:
  // Creates the folder (0700) and the database with its schema. Throws
  // std::system_error or DatabaseError. The clean-up pass and the first load
  // of the read model then run on a thread of their own, holding the write
  // lock: writes wait for them, article() and read() too (a text may still
  // be cleaned), while the list and the overview are answered with SQL
  // until the model is there.
  explicit Store(std::filesystem::path database_path);
  // Waits for the start-up pass.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& database_path() const { return database_path_; }

  // A new connection configured for this store.
  Connection connect() const;

  // Runs fn(Connection&) as one write transaction under the write lock:
  // committed when fn returns, rolled back when it throws. The lock is not
  // re-entrant: fn must not call write() or a writing method of this store.
  // The read model is loaded again before the next answer.
  template <typename Fn>
  auto write(Fn&& fn, Transaction::Mode mode = Transaction::Mode::Deferred) EXCLUDES(write_lock_) {
    return write_own(
        [&](Connection& connection, ModelChange& change) {
          change = [](detail::ReadModel&) { return false; };
          return fn(connection);
        },
        mode);
  }

  // Runs fn(Connection&) on a connection of its own without a lock, once
  // the start-up pass is done.
  template <typename Fn>
  auto read(Fn&& fn) const {
    wait_for_start_up();
    const ConnectionPool::Lease connection = pool_.acquire();
    return fn(*connection);
  }

  // --- Subscription set and fetch results ---------------------------------

  struct ImportResult {
    std::vector<std::int64_t> feed_ids;  // one per imported record, in list order
    std::size_t folder_count = 0;        // distinct folder names over all records
  };

  // Makes `feeds` the complete subscription set in one immediate transaction:
  // feeds are inserted or updated by url, their folder links replaced, feeds
  // not in the list deleted with their articles, folders left empty deleted.
  // A feed that stays keeps its id, fetch state and articles.
  ImportResult import_subscriptions(const std::vector<Subscription>& feeds);

  // Every stored feed as a subscription record, by id; folder names ordered
  // case-insensitively for ASCII letters.
  std::vector<Subscription> subscriptions() const;

  // The feeds with the given ids (all feeds when absent), by id ascending,
  // each once; unknown ids are left out.
  std::vector<FeedRow> feed_rows(const std::optional<std::vector<std::int64_t>>& feed_ids = std::nullopt) const;

  // Stores one fetch outcome: a not-modified answer only stamps the feed; a
  // full result updates the feed and inserts or updates its articles by key,
  // keeping marks and first-stored time, and replacing content only by
  // content at least as long.
  void save_fetch(const FetchResult& result);

  // Records a failed fetch: the message (bounded, never empty) and the time.
  void save_error(std::int64_t feed_id, std::string_view message);

  // Stores a full text fetched on demand; writes nothing when the cleaned
  // text is empty.
  void save_article_content(std::int64_t article_id, std::string_view content);

  // --- Overview and article queries ---------------------------------------

  // Folders, feeds, counts, the given refresh progress and the last check.
  Overview overview(const RefreshSnapshot& refresh) const;

  // At most `limit` matching articles, newest first, and the number of all
  // matching ones.
  ArticleList articles(const ArticleFilter& filter, std::int64_t limit) const;

  // One article with its text; NotFoundError when there is none.
  Article article(std::int64_t article_id) const;

  // Sets the given marks and returns the article as stored afterwards;
  // NotFoundError when there is no such article. A change without marks
  // writes nothing.
  Article update_article(std::int64_t article_id, const ArticleChange& change);

  // Marks every matching article read; returns how many matched.
  std::int64_t mark_read(const ArticleFilter& filter);

 private:
  // A change of the read model that a write made, applied after its commit;
  // false when the model must be loaded again instead.
  using ModelChange = std::function<bool(detail::ReadModel&)>;

  // Runs fn(Connection&, ModelChange&) as one write transaction on the
  // writer connection under the write lock; after the commit, applies the
  // change fn left (if any) to the read model.
  template <typename Fn>
  auto write_own(Fn&& fn, Transaction::Mode mode = Transaction::Mode::Deferred) EXCLUDES(write_lock_) {
    MutexLock lock(write_lock_);
    ModelChange change;
    Transaction transaction(*writer_, mode);
    if constexpr (std::is_void_v<decltype(fn(*writer_, change))>) {
      fn(*writer_, change);
      transaction.commit();
      apply(change);
    } else {
      auto result = fn(*writer_, change);
      transaction.commit();
      apply(change);
      return result;
    }
  }

  void initialize();
  // The start-up pass: the model's first load and the clean-up rewrite.
  void start_up_pass() EXCLUDES(write_lock_);
  void wait_for_start_up() const EXCLUDES(start_up_lock_);
  // True once the start-up pass is done (its failure included).
  bool started_up() const { return started_up_.load(std::memory_order_acquire); }
  // Answers from the pool without waiting for the start-up pass.
  template <typename Fn>
  auto read_now(Fn&& fn) const {
    const ConnectionPool::Lease connection = pool_.acquire();
    return fn(*connection);
  }
  void apply(const ModelChange& change) REQUIRES(write_lock_);
  // Loads the read model again when another connection has committed since
  // it was loaded, or when it is stale.
  void sync_model() const EXCLUDES(write_lock_);
  void load_model(std::vector<std::int64_t>* notices) const REQUIRES(write_lock_);
  ArticleList articles_by_sql(const ArticleFilter& filter, std::int64_t limit) const;

  std::filesystem::path database_path_;
  // Held for the whole of each write transaction (write(), initialize()) and
  // while the read model is compared or loaded.
  mutable Mutex write_lock_;
  mutable std::optional<Connection> writer_ GUARDED_BY(write_lock_);  // every write of this process
  mutable std::int64_t model_version_ GUARDED_BY(write_lock_) = 0;
  mutable bool model_stale_ GUARDED_BY(write_lock_) = true;
  mutable SharedMutex model_lock_;
  mutable detail::ReadModel model_ GUARDED_BY(model_lock_);
  mutable ConnectionPool pool_;  // thread-safe on its own

  std::atomic<bool> started_up_{false};
  mutable Mutex start_up_lock_;  // with start_up_done_: lets waiters sleep until started_up_
  mutable std::condition_variable start_up_done_;
  std::exception_ptr start_up_failure_;  // written before started_up_, read after
  std::thread start_up_;  // runs start_up_pass(); joined by the destructor
};

}  // namespace quarrowind
