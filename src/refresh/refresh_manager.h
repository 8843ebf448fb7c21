// Runs background refreshes: fetches a list of feeds on a pool of worker
// threads and stores every outcome as it arrives. At most one run exists at
// a time; a request made during a run is remembered (the latest one wins)
// and carried out when the run ends. Created once at start-up and shared by
// start-up, the HTTP threads and its own coordinator thread; `lock_` guards
// the state and the pending request and is never held while storing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
  RefreshManager(std::shared_ptr<Store> store, FeedFetcher fetch, int workers = 6);

  // A copy of the progress, taken under the lock.
  RefreshSnapshot snapshot() const;

  // Starts a run over the given feeds (all feeds when absent). True when a
  // run was started; during a run the request is remembered and false is
  // returned. Throws when the feed rows cannot be read.
  bool start(const std::optional<std::vector<std::int64_t>>& feed_ids = std::nullopt);

 private:
  struct Outcome;
  void run(std::vector<FeedRow> rows);
  Outcome fetch_one(const FeedRow& row) const;
  bool store_outcome(const Outcome& outcome);
  void finish_run();

  std::shared_ptr<Store> store_;
  FeedFetcher fetch_;
  int workers_;
  mutable std::recursive_mutex lock_;
  RefreshSnapshot state_;
  std::optional<std::vector<std::int64_t>> pending_;
};

}  // namespace quarrowind
