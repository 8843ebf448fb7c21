#include "refresh/refresh_manager.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "base/messages.h"
#include "base/timestamp.h"

namespace quarrowind {
namespace {

// The jobs of one run and their outcomes in completion order. Shared by the
// coordinator and the workers; workers that are still fetching when the
// process ends keep it alive only as long as they run. Fetching is faster
// than storing, so a worker takes its next job only while few outcomes wait
// to be stored: a run holds a bounded number of parsed feeds in memory
// however many feeds it has.
template <typename Outcome>
struct RunQueue {
  explicit RunQueue(std::size_t max_waiting) : max_waiting(max_waiting) {}

  // Fills the jobs before any worker starts.
  void add_jobs(std::vector<FeedRow> rows) QW_EXCLUDES(mutex) {
    MutexLock guard(mutex);
    jobs.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }

  // The next job, once fewer than `max_waiting` outcomes wait; nothing when
  // all jobs are taken.
  std::optional<FeedRow> next_job() QW_EXCLUDES(mutex) {
    MutexLock guard(mutex);
    mutex.wait(room, [&]() QW_REQUIRES(mutex) { return jobs.empty() || outcomes.size() < max_waiting; });
    if (jobs.empty()) return std::nullopt;
    FeedRow row = std::move(jobs.front());
    jobs.pop_front();
    return row;
  }

  // Every job not yet taken, for the coordinator when it has no workers.
  std::deque<FeedRow> take_all_jobs() QW_EXCLUDES(mutex) {
    MutexLock guard(mutex);
    return std::exchange(jobs, {});
  }

  void deliver(Outcome outcome) QW_EXCLUDES(mutex) {
    {
      MutexLock guard(mutex);
      outcomes.push_back(std::move(outcome));
    }
    outcome_ready.notify_one();
  }

  Outcome take() QW_EXCLUDES(mutex) {
    MutexLock guard(mutex);
    mutex.wait(outcome_ready, [&]() QW_REQUIRES(mutex) { return !outcomes.empty(); });
    Outcome outcome = std::move(outcomes.front());
    outcomes.pop_front();
    guard.unlock();
    room.notify_one();
    return outcome;
  }

  const std::size_t max_waiting;
  Mutex mutex;
  std::condition_variable outcome_ready;  // an outcome was delivered
  std::condition_variable room;           // an outcome was taken
  std::deque<FeedRow> jobs QW_GUARDED_BY(mutex);
  std::deque<Outcome> outcomes QW_GUARDED_BY(mutex);
};

}  // namespace

struct RefreshManager::Outcome {
  std::int64_t feed_id = 0;
  std::optional<FetchResult> result;  // set when the fetch succeeded
  std::string error;                  // otherwise the sentence to store
};

RefreshManager::RefreshManager(std::shared_ptr<Store> store, FeedFetcher fetch, int workers)
    : store_(std::move(store)), fetch_(std::move(fetch)), workers_(workers) {}

RefreshSnapshot RefreshManager::snapshot() const {
  MutexLock guard(lock_);
  return state_;
}

bool RefreshManager::start(const std::optional<std::vector<std::int64_t>>& feed_ids) {
  {
    MutexLock guard(lock_);
    if (state_.running || starting_) {
      pending_ = feed_ids.value_or(std::vector<std::int64_t>{});
      return false;
    }
    // Until this call has its rows, other calls are remembered as during a
    // run, so two requests can never both start one.
    starting_ = true;
  }
  std::vector<FeedRow> rows;
  try {
    rows = store_->feed_rows(feed_ids);
  } catch (...) {
    start_pending(take_pending_after_start());
    throw;
  }
  if (rows.empty()) {
    start_pending(take_pending_after_start());
    return false;
  }
  MutexLock guard(lock_);
  starting_ = false;
  state_.running = true;
  state_.total = static_cast<std::int64_t>(rows.size());
  state_.done = 0;
  state_.failed = 0;
  state_.last_started = now_text();
  try {
    std::thread([self = shared_from_this(), rows = std::move(rows)]() mutable {
      pthread_setname_np(pthread_self(), "quarrowind-refresh");
      self->run(std::move(rows));
    }).detach();
  } catch (const std::system_error&) {
    // Without a coordinator the run ends at once, so later requests can start.
    finish_run_locked();
    pending_.reset();
    return false;
  }
  return true;
}

std::optional<std::vector<std::int64_t>> RefreshManager::take_pending_after_start() {
  MutexLock guard(lock_);
  starting_ = false;
  idle_changed_.notify_all();
  return take_pending_locked();
}

std::optional<std::vector<std::int64_t>> RefreshManager::take_pending_locked() {
  std::optional<std::vector<std::int64_t>> pending = std::exchange(pending_, std::nullopt);
  if (pending) handing_over_ = true;
  return pending;
}

void RefreshManager::start_pending(std::optional<std::vector<std::int64_t>> pending) {
  if (!pending) return;
  try {
    // An empty list stands for all feeds.
    start(pending->empty() ? std::nullopt : pending);
  } catch (...) {
    // The remembered request is dropped when its feed rows cannot be read.
  }
  MutexLock guard(lock_);
  handing_over_ = false;
  idle_changed_.notify_all();
}

bool RefreshManager::idle_locked() const {
  return !state_.running && !starting_ && !handing_over_ && !pending_;
}

void RefreshManager::wait_until_idle() const {
  MutexLock guard(lock_);
  lock_.wait(idle_changed_, [this]() QW_REQUIRES(lock_) { return idle_locked(); });
}

RefreshManager::Outcome RefreshManager::fetch_one(const FeedRow& row) const {
  Outcome outcome;
  outcome.feed_id = row.id;
  try {
    outcome.result = fetch_(row);
  } catch (const FetchError& error) {
    outcome.error = error.what();
  } catch (...) {
    outcome.error = messages::FEED_NOT_PROCESSED;
  }
  return outcome;
}

// Stores one outcome; true when the feed counts as failed.
bool RefreshManager::store_outcome(const Outcome& outcome) {
  std::string message = outcome.error;
  if (outcome.result) {
    try {
      store_->save_fetch(*outcome.result);
      return false;
    } catch (...) {  // a database or system failure: the fixed sentence, never its details
      message = messages::FEED_NOT_PROCESSED;
    }
  }
  try {
    store_->save_error(outcome.feed_id, message);
  } catch (...) {
    // The outcome still counts; the feed keeps its previous state.
  }
  return true;
}

void RefreshManager::run(std::vector<FeedRow> rows) {
  const std::size_t max_waiting = MAX_WAITING_OUTCOMES_PER_WORKER * static_cast<std::size_t>(std::max(workers_, 1));
  auto queue = std::make_shared<RunQueue<Outcome>>(max_waiting);
  const std::size_t total = rows.size();
  queue->add_jobs(std::move(rows));

  std::size_t started_workers = 0;
  const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(workers_), total);
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      std::thread([self = shared_from_this(), queue] {
        while (auto row = queue->next_job()) queue->deliver(self->fetch_one(*row));
      }).detach();
      ++started_workers;
    } catch (const std::system_error&) {
      break;
    }
  }
  if (started_workers == 0) {
    // No worker could start: every feed of the run fails with the general sentence.
    for (const FeedRow& row : queue->take_all_jobs()) queue->deliver(Outcome{row.id, std::nullopt, messages::FEED_NOT_PROCESSED});
  }

  for (std::size_t taken = 0; taken < total; ++taken) {
    const Outcome outcome = queue->take();
    const bool failed = store_outcome(outcome);
    MutexLock guard(lock_);
    state_.done += 1;
    if (failed) state_.failed += 1;
  }

  std::optional<std::vector<std::int64_t>> follow_up;
  {
    MutexLock guard(lock_);
    finish_run_locked();
    follow_up = take_pending_locked();
  }
  start_pending(std::move(follow_up));
}

void RefreshManager::finish_run_locked() {
  state_.running = false;
  state_.last_finished = now_text();
  idle_changed_.notify_all();
}

}  // namespace quarrowind
