#include "refresh/refresh_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include "base/errors.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;

// A fetcher whose feeds can be held back until the test lets them go, and
// that records every fetch it was asked for.
class FakeFetcher {
 public:
  // The id is recorded before the wait, so wait_fetched also counts feeds that are still held.
  // Waiting gives up the mutex, which lets other feeds pass through meanwhile.
  FetchResult operator()(const FeedRow& row) {
    std::unique_lock guard(mutex_);
    fetched_.push_back(row.id);
    changed_.notify_all();
    changed_.wait(guard, [&] { return !held_.count(row.id); });
    // Two kinds of failure: the text of a FetchError ends up as the feed's error, while any other
    // exception is stored under a general message that does not reveal its text.
    if (failing_.count(row.id)) throw FetchError("HTTP Fehler 404");
    if (crashing_.count(row.id)) throw std::runtime_error("internal detail");
    FetchResult result;
    result.feed_id = row.id;
    result.parsed.title = "Feed " + std::to_string(row.id);
    // The key is 63 letters and the last digit of the feed id, so feeds 3 and 13 deliver the same
    // article. These tests therefore count feeds and never articles.
    result.parsed.items.push_back(ArticleItem{std::string(63, 'a') + std::to_string(row.id % 10), "Titel",
                                              "https://example.org/a", "", "Text"});
    return result;
  }

  void hold(std::int64_t id) {
    std::lock_guard guard(mutex_);
    held_.insert(id);
  }
  void release(std::int64_t id) {
    std::lock_guard guard(mutex_);
    held_.erase(id);
    changed_.notify_all();
  }
  void release_all() {
    std::lock_guard guard(mutex_);
    held_.clear();
    changed_.notify_all();
  }
  void fail(std::int64_t id) { failing_.insert(id); }
  void crash(std::int64_t id) { crashing_.insert(id); }
  void wait_fetched(std::size_t count) {
    std::unique_lock guard(mutex_);
    changed_.wait_for(guard, 10s, [&] { return fetched_.size() >= count; });
  }
  std::vector<std::int64_t> fetched() {
    std::lock_guard guard(mutex_);
    return fetched_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::int64_t> held_, failing_, crashing_;
  std::vector<std::int64_t> fetched_;
};

class RefreshManagerTest : public ::testing::Test {
 protected:
  RefreshManagerTest() : store_(std::make_shared<Store>(tmp_ / "quarrowind.db")) {
    manager_ = std::make_shared<RefreshManager>(store_, [this](const FeedRow& row) { return fetcher_(row); });
  }

  std::vector<std::int64_t> add_feeds(int count) {
    std::vector<Subscription> feeds;
    for (int i = 0; i < count; ++i) {
      feeds.push_back({"https://example.org/feed" + std::to_string(i), "Feed " + std::to_string(i), "", {}});
    }
    return store_->import_subscriptions(feeds).feed_ids;
  }

  void wait_idle() {
    manager_->wait_until_idle();
    ASSERT_FALSE(manager_->snapshot().running);
  }

  std::string error_of(std::int64_t feed_id) {
    // Returns from the first row; the loop body is skipped only when the feed no longer exists.
    for (const FeedRow& row : store_->feed_rows(std::vector<std::int64_t>{feed_id})) return row.error;
    return "(gone)";
  }

  testing::TempDir tmp_;
  std::shared_ptr<Store> store_;
  FakeFetcher fetcher_;
  // Declared last and so released first, while the fetcher its callback uses still exists.
  std::shared_ptr<RefreshManager> manager_;
};

// Covers three ways to have no work: a store without feeds, an empty list, and a list of unknown
// ids beside one real feed. A refused start leaves no trace, not even a start time.
TEST_F(RefreshManagerTest, NothingToFetchStartsNothing) {
  EXPECT_FALSE(manager_->start());
  EXPECT_FALSE(manager_->start(std::vector<std::int64_t>{}));
  add_feeds(1);
  EXPECT_FALSE(manager_->start(std::vector<std::int64_t>{999, 1000}));
  const RefreshSnapshot state = manager_->snapshot();
  EXPECT_FALSE(state.running);
  EXPECT_EQ(state.total, 0);
  EXPECT_EQ(state.last_started, "");
  EXPECT_TRUE(fetcher_.fetched().empty());
}

TEST_F(RefreshManagerTest, CountsOutcomesAndStoresFailures) {
  const auto ids = add_feeds(10);
  fetcher_.fail(ids[2]);
  fetcher_.crash(ids[7]);
  ASSERT_TRUE(manager_->start());
  wait_idle();
  const RefreshSnapshot state = manager_->snapshot();
  EXPECT_EQ(state.total, 10);
  // Failed feeds count as done too: the 10 include the 2 failures.
  EXPECT_EQ(state.done, 10);
  EXPECT_EQ(state.failed, 2);
  EXPECT_NE(state.last_started, "");
  // Times are compared as text, and a short run can end at the same time value it started with.
  EXPECT_GE(state.last_finished, state.last_started);
  EXPECT_EQ(error_of(ids[2]), "HTTP Fehler 404");
  EXPECT_EQ(error_of(ids[7]), "Der Feed konnte nicht verarbeitet werden.");
  EXPECT_EQ(error_of(ids[0]), "");
}

// While feed 0 is held, two lists and a request for all feeds come in. They are merged into one
// run over all three feeds, making 1 + 3 = 4 fetches; a run per request would make 1 + 1 + 1 + 3 =
// 6.
TEST_F(RefreshManagerTest, RequestsDuringARunLeadToOneFollowUp) {
  const auto ids = add_feeds(3);
  fetcher_.hold(ids[0]);
  ASSERT_TRUE(manager_->start(std::vector<std::int64_t>{ids[0]}));
  fetcher_.wait_fetched(1);
  EXPECT_TRUE(manager_->snapshot().running);
  EXPECT_FALSE(manager_->start(std::vector<std::int64_t>{ids[1]}));
  EXPECT_FALSE(manager_->start(std::vector<std::int64_t>{ids[2]}));
  EXPECT_FALSE(manager_->start());
  fetcher_.release_all();
  fetcher_.wait_fetched(4);
  wait_idle();
  // The first run fetched feed 0, the one follow-up every feed.
  const auto fetched = fetcher_.fetched();
  ASSERT_EQ(fetched.size(), 4u);
  // The order within the follow-up is not fixed, hence the sets. With exactly three entries left
  // after the first, equal sets also rule out a feed fetched twice.
  EXPECT_EQ(std::set<std::int64_t>(fetched.begin() + 1, fetched.end()),
            std::set<std::int64_t>(ids.begin(), ids.end()));
  // The progress describes the latest run only, so it is 3 and not 4.
  EXPECT_EQ(manager_->snapshot().total, 3);
}

// wait_until_idle() returns only after the run and the follow-up that a
// request during it asked for have both stored their outcomes.
TEST_F(RefreshManagerTest, WaitUntilIdleCoversTheRunAndItsFollowUp) {
  const auto ids = add_feeds(2);
  fetcher_.hold(ids[0]);
  fetcher_.hold(ids[1]);
  ASSERT_TRUE(manager_->start(std::vector<std::int64_t>{ids[0]}));
  fetcher_.wait_fetched(1);
  EXPECT_FALSE(manager_->start(std::vector<std::int64_t>{ids[1]}));
  std::atomic<bool> idle{false};
  std::thread waiter([&] {
    manager_->wait_until_idle();
    idle = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(idle);
  fetcher_.release(ids[0]);  // the first run ends; the follow-up waits on feed 1
  fetcher_.wait_fetched(2);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(idle) << "returned while the follow-up still ran";
  fetcher_.release_all();
  waiter.join();
  EXPECT_FALSE(manager_->snapshot().running);
  EXPECT_EQ(manager_->snapshot().done, 1);
  EXPECT_EQ(error_of(ids[1]), "");
}

// An empty list starts nothing when idle, but during a run it is remembered as a request for all
// feeds: 1 + 2 = 3 fetches.
TEST_F(RefreshManagerTest, EmptyListDuringARunMeansAllFeedsAfterwards) {
  const auto ids = add_feeds(2);
  fetcher_.hold(ids[0]);
  ASSERT_TRUE(manager_->start(std::vector<std::int64_t>{ids[0]}));
  fetcher_.wait_fetched(1);
  EXPECT_FALSE(manager_->start(std::vector<std::int64_t>{}));
  fetcher_.release_all();
  fetcher_.wait_fetched(3);
  wait_idle();
  EXPECT_EQ(fetcher_.fetched().size(), 3u);
}

TEST_F(RefreshManagerTest, SlowFeedDoesNotHoldBackTheOthers) {
  const auto ids = add_feeds(8);
  fetcher_.hold(ids[0]);
  // A first run over feed 1 alone supplies a finish time to compare with. The hold on feed 0 does
  // not touch it.
  const std::string previous_finished = [&] {
    EXPECT_TRUE(manager_->start(std::vector<std::int64_t>{ids[1]}));
    wait_idle();
    return manager_->snapshot().last_finished;
  }();
  ASSERT_TRUE(manager_->start());
  // Seven of eight feeds can finish; the eighth is held, so done stays at 7 however long this
  // takes.
  for (int i = 0; i < 1000 && manager_->snapshot().done < 7; ++i) std::this_thread::sleep_for(10ms);
  const RefreshSnapshot during = manager_->snapshot();
  EXPECT_TRUE(during.running);
  EXPECT_EQ(during.done, 7);
  // The finish time of the earlier run stays visible until the current one has ended.
  EXPECT_EQ(during.last_finished, previous_finished);
  fetcher_.release_all();
  wait_idle();
  EXPECT_EQ(manager_->snapshot().done, 8);
}

TEST_F(RefreshManagerTest, FeedRemovedDuringItsFetchCountsAsFailed) {
  const auto ids = add_feeds(2);
  fetcher_.hold(ids[0]);
  ASSERT_TRUE(manager_->start());
  // Both fetches must have begun before the import. It then drops feed 0, which is missing from
  // the new list, so its result arrives for a feed that is gone.
  fetcher_.wait_fetched(2);
  store_->import_subscriptions({{"https://example.org/feed1", "Feed 1", "", {}}});
  fetcher_.release_all();
  wait_idle();
  EXPECT_EQ(manager_->snapshot().failed, 1);
  EXPECT_EQ(error_of(ids[0]), "(gone)");
}

// HTTP threads start runs and read the progress while the coordinator
// stores, starts follow-ups and an upload rewrites the set. Every snapshot
// is consistent, and the last request is carried out. (Run under
// ThreadSanitizer by make tsan-test.)
TEST_F(RefreshManagerTest, ConcurrentCallersSeeConsistentProgress) {
  const auto ids = add_feeds(20);
  std::atomic<int> inconsistent{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Every fourth call asks for all feeds, the others for two ids that may coincide: t = 0
        // and i = 10 give ids[10] twice.
        if (i % 4 == 0) {
          manager_->start();
        } else {
          manager_->start(std::vector<std::int64_t>{ids[(t * 7 + i) % ids.size()], ids[(i * 3) % ids.size()]});
        }
        const RefreshSnapshot state = manager_->snapshot();
        // Failed feeds are part of the done ones, and done never exceeds total. An idle manager
        // must also have finished everything, so an idle snapshot with 19 of 20 done would count
        // as inconsistent. Before the first run 0 equals 0.
        if (state.failed > state.done || state.done > state.total || (!state.running && state.done != state.total)) {
          ++inconsistent;
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  callers.emplace_back([&] {
    std::vector<Subscription> feeds;
    // The same twenty addresses as before, so the import changes titles and folders but removes no
    // feed. That is why no failure is expected at the end.
    for (int i = 0; i < 20; ++i) feeds.push_back({"https://example.org/feed" + std::to_string(i), "Neu", "", {"A"}});
    for (int i = 0; i < 5; ++i) store_->import_subscriptions(feeds);
  });
  for (std::thread& caller : callers) caller.join();
  // The last request may have been remembered during a run: idle means no
  // run for a while, after its follow-up too.
  RefreshSnapshot state;
  // Ten idle snapshots in a row, about 100 ms, count as the end; a running one starts the count
  // again. The loop gives up after roughly 20 seconds.
  for (int quiet = 0, i = 0; quiet < 10 && i < 2000; ++i) {
    state = manager_->snapshot();
    quiet = state.running ? 0 : quiet + 1;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(state.running);
  EXPECT_EQ(inconsistent.load(), 0);
  EXPECT_EQ(state.done, state.total);
  EXPECT_EQ(state.failed, 0);
}

// Storing lags behind fetching on a slow disk; the workers must not fetch
// the whole run ahead and hold every parsed feed in memory meanwhile.
TEST_F(RefreshManagerTest, WorkersPauseWhileOutcomesWaitToBeStored) {
  // The number of feeds has to stay above `bound` below, or the upper limit would hold even if the
  // workers never paused. Adding them writes to the database, so it must come before the blocker.
  add_feeds(60);
  // Another connection holds the database's write reservation, so the
  // coordinator's first save waits in the busy handler.
  Connection blocker(store_->database_path());
  blocker.execute("BEGIN IMMEDIATE");
  ASSERT_TRUE(manager_->start());
  // One outcome in storing, the waiting ones, and one more per worker that
  // took its job just before the queue filled.
  const std::size_t bound = 1 + 6 * MAX_WAITING_OUTCOMES_PER_WORKER + 6;
  fetcher_.wait_fetched(1 + 6 * MAX_WAITING_OUTCOMES_PER_WORKER);
  // The wait above ends as soon as the queue can be full; this pause gives workers that do not
  // stop the time to run past the bound.
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(fetcher_.fetched().size(), bound);
  // A feed counts as done only after its outcome is stored, however many have been fetched.
  EXPECT_EQ(manager_->snapshot().done, 0);
  // The reservation must be given up before waiting for the end, since no outcome can be saved
  // until then.
  blocker.execute("ROLLBACK");
  wait_idle();
  EXPECT_EQ(fetcher_.fetched().size(), 60u);
  EXPECT_EQ(manager_->snapshot().done, 60);
  EXPECT_EQ(manager_->snapshot().failed, 0);
}

}  // namespace
}  // namespace quarrowind
