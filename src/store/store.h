// The reader's lasting data in one SQLite file: feeds, folders, articles and
// settings. Created once at start-up and shared (std::shared_ptr) by the HTTP
// threads, the reader service and the refresh; every public method may be
// called from any thread. Every operation takes a connection of its own from
// the store's pool (open connections kept for reuse, never shared by two
// operations at a time, never left inside a transaction). Writers run under
// the write lock, so at most one write transaction of this process exists at
// a time, while reads proceed beside it (WAL) and see the last committed
// state. Answers are plain records (store/reading_records.h); invalid input
// is rejected by the callers before it reaches the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/records.h"
#include "store/article_filter.h"
#include "store/connection_pool.h"
#include "store/reading_records.h"
#include "store/sqlite.h"

namespace quarrowind {

class Store {
 public:
  // Creates the folder (0700) and the database with its schema, and runs the
  // clean-up pass. Throws std::system_error or DatabaseError.
  explicit Store(std::filesystem::path database_path);

  const std::filesystem::path& database_path() const { return database_path_; }

  // A new connection configured for this store.
  Connection connect() const;

  // Runs fn(Connection&) as one write transaction under the write lock:
  // committed when fn returns, rolled back when it throws. The lock is not
  // re-entrant: fn must not call write() or a writing method of this store.
  template <typename Fn>
  auto write(Fn&& fn, Transaction::Mode mode = Transaction::Mode::Deferred) EXCLUDES(write_lock_) {
    MutexLock lock(write_lock_);
    const ConnectionPool::Lease connection = pool_.acquire();
    Transaction transaction(*connection, mode);
    if constexpr (std::is_void_v<decltype(fn(*connection))>) {
      fn(*connection);
      transaction.commit();
    } else {
      auto result = fn(*connection);
      transaction.commit();
      return result;
    }
  }

  // Runs fn(Connection&) on a connection of its own without a lock.
  template <typename Fn>
  auto read(Fn&& fn) const {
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
  void initialize();

  std::filesystem::path database_path_;
  // Held for the whole of each write transaction (write(), initialize()).
  // It guards no field: it orders this process's writers, so that none of
  // them waits on SQLite's busy handler for another.
  Mutex write_lock_;
  mutable ConnectionPool pool_;  // thread-safe on its own
};

}  // namespace quarrowind
