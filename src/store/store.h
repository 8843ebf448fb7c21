// The reader's lasting data in one SQLite file: feeds, folders, articles and
// settings. Created once at start-up and shared (std::shared_ptr) by the HTTP
// threads, the reader service and the refresh; every public method may be
// called from any thread. Answers are plain records
// (store/reading_records.h); invalid input is rejected by the callers before
// it reaches the store.
//
// Connections. Every write of this process runs on the one writer
// connection, under write_lock_, in an immediate transaction, so at most one
// write transaction of this process exists at a time. Reads take a
// connection of their own from the pool (never shared by two operations at a
// time, never left inside a transaction); they proceed beside a write (WAL)
// and see the last committed state. A third connection, the watch, only
// answers `PRAGMA data_version`. No connection maps the file into memory.
//
// The read model (store/read_model.h) answers the overview, the article list
// and the search, and selects what mark_read changes. It holds every stored
// article's id, feed, sort time, marks and title, every feed and folder and
// every folder link, as of the watch connection's data_version
// model_version_, never article texts.
//
// Locks, and what never waits:
//  - write_lock_ guards the writer connection. Own writes hold it for their
//    whole transaction, including any wait on the engine's busy time-out;
//    the model loader holds it only to install a model, or for a whole load
//    after two loads were overtaken by commits. No read takes it.
//  - watch_lock_ guards the watch connection, held for one data_version.
//  - model_lock_ guards the model, model_version_ and model_current_: shared
//    for an answer, alone only for in-memory changes after a commit and to
//    install a loaded model. It is never held during I/O or an engine wait.
//  - loader_lock_ guards the loader's wake-up request; commit_lock_ lets a
//    read wait until an own write that has committed updated the model.
//  Order: write_lock_, then model_lock_; watch_lock_, loader_lock_ and
//  commit_lock_ are taken alone.
//  A read therefore takes watch_lock_ (one pragma, which in WAL mode reads
//  the log's index and waits for no writer) and model_lock_ shared. It can
//  wait only for another pragma or for an in-memory change of the model,
//  including the step in which an own write that has committed (its log
//  written and synced) brings the model up to date. Checkpoints run after
//  that step, never inside it.
//  When the model cannot answer (not loaded yet, out of date, or holding
//  values it cannot represent), the read answers with one joined query on a
//  pooled connection, which waits for no writer either.
//
// Why no foreign commit is missed. The watch connection's data_version
// changes whenever a connection other than the watch (another process, the
// sqlite3 shell, a pooled connection, or the writer) has committed between
// two of its calls (and, needlessly but harmlessly, when the engine starts
// the log afresh); calls are serialised by watch_lock_. A read
// first takes the watch's version V; the model answers only when it is
// current and model_version_ == V, that is, when nothing was committed since
// the model was last made exact. Otherwise the read answers with SQL, which
// sees every commit, and (unless an own write is under way, which settles
// it) asks the loader to load the model again. The model is made exact in
// two ways:
//  - The loader reads V0 from the watch, loads in a read transaction begun
//    after that, and installs only if the watch still shows V0 (taken under
//    write_lock_, so no own write runs meanwhile); model_version_ = V0. A
//    commit between V0 and the snapshot is in the model but also moves the
//    watch on, so the next read merely loads once more.
//  - An own write marks write_in_flight_, begins immediately (the engine's
//    write lock is now held: nobody else can commit until ours), and reads
//    the watch's version B and the writer's own data_version D1. After its
//    commit it reads the watch's version A, then the writer's data_version
//    D2. B == model_version_ says that the model held every commit up to
//    our transaction; D2 == D1 says that no other connection committed
//    between our commit and D2, hence none before A. Only then does it
//    apply its change to the model and set model_version_ = A; otherwise it
//    marks the model out of date and wakes the loader. Either way
//    write_in_flight_ ends in the same locked step.
//  While such a write is between that look and its COMMIT, a read answers
//  from the model even when the watch moved: nobody else can commit while
//  it holds the engine's write lock, so the move is the engine starting its
//  log afresh (which it does at the first page written after a checkpoint
//  that copied the whole log), not a commit. Before its COMMIT the write
//  puts all its pages into the log, so that a fresh start happens then, and
//  notes the watch's version C. From its COMMIT until the model is up to
//  date, a read that sees C still answers from the model (the commit is
//  not visible yet: the engine shows it only once written and synced); a
//  read that sees another version waits for the in-memory step.
//  So every answer includes every commit made before the answer began.
//
// Start-up. The constructor creates the schema and starts the loader
// thread, whose first task is the start-up pass: the first load of the model
// (which also finds the texts that carry a delivery notice) and the
// rewrite of those texts. Until the model is there, lists and the overview
// are answered with SQL; article() cleans a notice on the fly until the
// rewrite is done. Nothing but read() (for tests) waits for the pass.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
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
  // Creates the folder (0700) and the database with its schema, and starts
  // the start-up pass (see above). Throws std::system_error or DatabaseError.
  explicit Store(std::filesystem::path database_path);
  // Ends the loader thread, after a load it is running.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& database_path() const { return database_path_; }

  // A new connection configured for this store.
  Connection connect() const;

  // For tests: runs fn(Connection&) as one write transaction under the write
  // lock, committed when fn returns, rolled back when it throws. Its effect
  // is unknown to the model, which is loaded again. fn must not call a
  // writing method of this store.
  template <typename Fn>
  auto write(Fn&& fn) QW_EXCLUDES(write_lock_) {
    return write_own([&](Connection& connection, const detail::ReadModel*, ModelChange& change) {
      change = [](detail::ReadModel&) { throw std::logic_error("unknown change"); };
      return fn(connection);
    });
  }

  // For tests: runs fn(Connection&) on a pooled connection without a lock,
  // once the start-up pass is done.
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
  // one that throws makes the model load again.
  using ModelChange = std::function<void(detail::ReadModel&)>;

  // Runs fn(Connection&, const ReadModel* exact, ModelChange&) as one
  // immediate transaction on the writer connection under write_lock_, and
  // after the commit applies the change fn left, as the header describes.
  // `exact` is the model when it holds exactly the stored state at this
  // moment (read it under model_lock_ shared, and only when usable()),
  // else null.
  template <typename Fn>
  auto write_own(Fn&& fn) QW_EXCLUDES(write_lock_) {
    MutexLock lock(write_lock_);
    if constexpr (std::is_void_v<decltype(own_write(fn))>) {
      own_write(fn);
      checkpoint_if_due();
    } else {
      auto result = own_write(fn);
      checkpoint_if_due();
      return result;
    }
  }

  // The body of write_own(), under write_lock_.
  template <typename Fn>
  auto own_write(Fn& fn) QW_REQUIRES(write_lock_) {
    OwnWrite own = begin_own_write();
    try {
      Transaction transaction(*writer_, Transaction::Mode::Immediate);
      look_before(own);
      ModelChange change;
      const detail::ReadModel* exact = own.exact ? &model_ : nullptr;
      if constexpr (std::is_void_v<decltype(fn(*writer_, exact, change))>) {
        fn(*writer_, exact, change);
        commit(own, transaction);
        finish_own_write(own, &change);
      } else {
        auto result = fn(*writer_, exact, change);
        commit(own, transaction);
        finish_own_write(own, &change);
        return result;
      }
    } catch (...) {
      finish_own_write(own, nullptr);
      throw;
    }
  }

  struct OwnWrite {
    std::int64_t writer_version = 0;  // the writer's data_version inside the transaction
    bool exact = false;               // the model held every commit when the transaction began
  };
  OwnWrite begin_own_write() QW_REQUIRES(write_lock_);
  void look_before(OwnWrite& own) QW_REQUIRES(write_lock_) QW_EXCLUDES(model_lock_);
  void commit(const OwnWrite& own, Transaction& transaction) QW_REQUIRES(write_lock_) QW_EXCLUDES(commit_lock_);
  // Copies the log into the database file once it holds CHECKPOINT_FRAMES
  // pages, as the engine's automatic checkpoint would, but after the model
  // is up to date.
  void checkpoint_if_due() QW_REQUIRES(write_lock_);
  // `change` is null when the write failed (nothing of it was committed).
  void finish_own_write(const OwnWrite& own, const ModelChange* change) QW_REQUIRES(write_lock_) QW_EXCLUDES(model_lock_);

  // Runs answer(model) under model_lock_ shared when the model is exact for
  // this moment; otherwise returns nothing (and asks for a load). When an
  // own write has just committed and is bringing the model up to date (an
  // in-memory step), waits for that step and looks once more.
  template <typename Answer>
  auto from_model(Answer&& answer) const QW_EXCLUDES(model_lock_, commit_lock_) {
    using Result = std::optional<std::invoke_result_t<Answer&, const detail::ReadModel&>>;
    for (bool waited = false;; waited = true) {
      const std::int64_t version = watch_version();
      {
        ReaderLock hold(model_lock_);
        if (model_current_ && (model_version_ == version || unchanged_by_own_write(version))) {
          if (!model_.usable()) return Result();
          return Result(answer(model_));
        }
      }
      if (!waited && wait_for_settled_commit()) continue;
      // An own write under way settles the difference itself.
      if (!write_in_flight_.load()) request_load();
      return Result();
    }
  }
  // While an own write that found the model exact holds the engine's write
  // lock, nobody else can commit: a version that differs from the model's is
  // then the engine starting its log afresh (after a checkpoint that copied
  // all of it), not a commit, as long as the write is Open, or is
  // Committing and the watch still shows the version it had just before
  // the COMMIT.
  bool unchanged_by_own_write(std::int64_t version) const {
    const WriteState state = write_state_.load();
    return state == WriteState::Open || (state == WriteState::Committing && version == version_at_commit_.load());
  }
  // True after waiting for an own write that had committed to finish.
  bool wait_for_settled_commit() const QW_EXCLUDES(commit_lock_);

  std::int64_t watch_version() const QW_EXCLUDES(watch_lock_);
  void request_load() const QW_EXCLUDES(loader_lock_);
  // The loader thread: the start-up pass, then a load whenever asked.
  void loader_main() QW_EXCLUDES(write_lock_, loader_lock_);
  // Loads the model and installs it; returns the texts with a delivery
  // notice when asked to find them.
  void load_model(std::vector<std::int64_t>* notices) QW_EXCLUDES(write_lock_, model_lock_);
  void wait_for_start_up() const QW_EXCLUDES(loader_lock_);

  ArticleList articles_by_sql(const ArticleFilter& filter, std::int64_t limit) const;
  Overview overview_by_sql(const RefreshSnapshot& refresh) const;

  std::filesystem::path database_path_;
  mutable ConnectionPool pool_;  // thread-safe on its own

  mutable Mutex write_lock_;
  std::optional<Connection> writer_ QW_GUARDED_BY(write_lock_);  // every write of this process

  mutable Mutex watch_lock_;
  mutable std::optional<Connection> watch_ QW_GUARDED_BY(watch_lock_);

  mutable SharedMutex model_lock_;
  detail::ReadModel model_ QW_GUARDED_BY(model_lock_);
  std::int64_t model_version_ QW_GUARDED_BY(model_lock_) = 0;  // the watch's version the model is exact for
  bool model_current_ QW_GUARDED_BY(model_lock_) = false;      // false until loaded, and when a write found it behind
  // An own write is between its begin and its last look at the versions.
  std::atomic<bool> write_in_flight_{false};
  // Where an own write that found the model exact stands: Open from its
  // look at the versions until just before its COMMIT, then Committing until
  // the model is up to date. The write's pages are in the log before it
  // turns Committing, so its COMMIT only adds the last page and syncs; the
  // engine shows the commit to others only once the log is written and
  // synced, so a read that waits for Committing to end waits only for the
  // in-memory step after it. Changed under commit_lock_.
  enum class WriteState { None, Open, Committing };
  std::atomic<WriteState> write_state_{WriteState::None};
  // The watch's version just before that COMMIT, set before Committing.
  std::atomic<std::int64_t> version_at_commit_{0};
  mutable Mutex commit_lock_;
  mutable std::condition_variable commit_settled_;  // write_state_ left Committing
  int wal_frames_ QW_GUARDED_BY(write_lock_) = 0;  // pages in the log after the last commit

  // Set once the start-up pass rewrote the texts with a delivery notice.
  std::atomic<bool> cleaned_{false};

  mutable Mutex loader_lock_;
  mutable std::condition_variable loader_wake_;
  mutable bool load_wanted_ QW_GUARDED_BY(loader_lock_) = false;
  bool loading_ QW_GUARDED_BY(loader_lock_) = true;  // the loader is loading (first the start-up pass)
  bool stopping_ QW_GUARDED_BY(loader_lock_) = false;
  bool started_up_ QW_GUARDED_BY(loader_lock_) = false;  // the start-up pass has ended
  std::thread loader_;  // runs loader_main(); joined by the destructor
};

}  // namespace quarrowind
