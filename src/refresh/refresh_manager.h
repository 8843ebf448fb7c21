// Runs background refreshes: fetches a list of feeds on a pool of worker
// threads and stores every outcome as it arrives. At most one run exists at
// a time; a request made during a run is remembered (the latest one wins)
// and carried out when the run ends.
//
// Created once at start-up and shared (std::shared_ptr) by start-up, the
// HTTP threads and a run's coordinator and worker threads, which are
// detached and keep it alive while they last. start() and snapshot() are called from any thread; run()
// and the storing it does happen on the coordinator thread only, and
// fetch_one() on the worker threads.
//
// `lock_` guards the progress, the pending request, `starting_` and
// `handing_over_`. It is held only to read or change those fields: never
// while reading feed rows, fetching or storing an outcome, so snapshot()
// never waits for the store. The store's own locks are never taken with it
// held. wait_until_idle() waits on `idle_changed_` with it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/constants.h"
#include "base/mutex.h"
#include "base/records.h"
#include "store/store.h"

namespace quarrowind {

// Outcomes that may wait to be stored, per worker, before the workers pause:
// bounds the parsed feeds a run holds in memory while storing lags behind.
inline constexpr std::size_t MAX_WAITING_OUTCOMES_PER_WORKER = 2;

// Fetches one feed: a fetch result, or FetchError with its sentence.
using FeedFetcher = std::function<FetchResult(const FeedRow&)>;

class RefreshManager : public std::enable_shared_from_this<RefreshManager> {
 public:
  RefreshManager(std::shared_ptr<Store> store, FeedFetcher fetch, int workers = FETCH_WORKERS);

  // A copy of the progress, taken under the lock.
  RefreshSnapshot snapshot() const QW_EXCLUDES(lock_);

  // Starts a run over the given feeds (all feeds when absent). True when a
  // run was started; during a run the request is remembered and false is
  // returned. Throws when the feed rows cannot be read.
  bool start(const std::optional<std::vector<std::int64_t>>& feed_ids = std::nullopt) QW_EXCLUDES(lock_);

  // Waits until no run is under way, being started or about to follow the
  // one that ended; for tests and for a caller that must see every outcome
  // stored. A run's worker threads may still be ending when it returns.
  void wait_until_idle() const QW_EXCLUDES(lock_);

 private:
  struct Outcome;
  // The coordinator thread: hands the rows to the workers, stores each
  // outcome, then ends the run and starts the remembered request.
  void run(std::vector<FeedRow> rows) QW_EXCLUDES(lock_);
  // A worker thread: fetches one feed; never touches the guarded state.
  Outcome fetch_one(const FeedRow& row) const;
  // The coordinator thread: stores one outcome; true when the feed failed.
  bool store_outcome(const Outcome& outcome) QW_EXCLUDES(lock_);
  // Marks the run as ended.
  void finish_run_locked() QW_REQUIRES(lock_);
  // After a start() that read no rows or failed: ends the start and takes
  // what was requested meanwhile.
  std::optional<std::vector<std::int64_t>> take_pending_after_start() QW_EXCLUDES(lock_);
  // Takes the remembered request to start it; until start_pending() is done
  // with it, the manager does not count as idle.
  std::optional<std::vector<std::int64_t>> take_pending_locked() QW_REQUIRES(lock_);
  // Starts a remembered request (an empty list stands for all feeds).
  void start_pending(std::optional<std::vector<std::int64_t>> pending) QW_EXCLUDES(lock_);
  bool idle_locked() const QW_REQUIRES(lock_);

  // Set at construction and never changed: read from any thread without the lock.
  const std::shared_ptr<Store> store_;
  const FeedFetcher fetch_;
  const int workers_;

  mutable Mutex lock_;
  RefreshSnapshot state_ QW_GUARDED_BY(lock_);
  // The request made during a run (an empty list stands for all feeds).
  std::optional<std::vector<std::int64_t>> pending_ QW_GUARDED_BY(lock_);
  // A start() is reading its feed rows; requests meanwhile are remembered.
  bool starting_ QW_GUARDED_BY(lock_) = false;
  // A remembered request was taken and is being started.
  bool handing_over_ QW_GUARDED_BY(lock_) = false;
  // Notified whenever the manager may have become idle.
  mutable std::condition_variable idle_changed_;
};

}  // namespace quarrowind
