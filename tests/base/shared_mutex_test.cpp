#include "base/shared_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarrowind {
namespace {

using namespace std::chrono_literals;

// Long enough for a started thread to reach its wait on a quiet machine.
// Only the tests of exclusion can pass by accident when it is too short;
// none of them fails because of it.
constexpr auto SETTLE = 100ms;

// One SharedMutex and a log of the order in which holders got in.
class SharedMutexTest : public ::testing::Test {
 protected:
  void entered(const std::string& who) {
    std::lock_guard<std::mutex> held(log_mutex_);
    log_.push_back(who);
  }
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> held(log_mutex_);
    return log_;
  }
  // Starts a thread that takes the lock shared (or alone), notes its entry
  // and holds the lock until `release` is fulfilled.
  std::thread holder(const std::string& who, bool alone, std::shared_future<void> release) {
    return std::thread([this, who, alone, release] {
      if (alone) {
        WriterLock held(mutex_);
        entered(who);
        release.wait();
      } else {
        ReaderLock held(mutex_);
        entered(who);
        release.wait();
      }
    });
  }
  void wait_for_entry(std::size_t count) {
    while (log().size() < count) std::this_thread::sleep_for(1ms);
  }

  SharedMutex mutex_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

TEST_F(SharedMutexTest, ReadersHoldTogether) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::thread first = holder("reader 1", false, released);
  wait_for_entry(1);
  std::thread second = holder("reader 2", false, released);
  std::this_thread::sleep_for(SETTLE);
  // The second reader got in while the first still holds the lock.
  EXPECT_EQ(log().size(), 2u);
  release.set_value();
  first.join();
  second.join();
}

TEST_F(SharedMutexTest, HoldersAloneShutEveryoneElseOut) {
  // Who holds first, and who comes while it holds.
  const struct {
    bool first_alone;
    bool second_alone;
  } cases[] = {{false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    log_.clear();
    std::promise<void> release_first;
    std::promise<void> release_second;
    release_second.set_value();
    std::thread first = holder("first", c.first_alone, release_first.get_future().share());
    wait_for_entry(1);
    std::thread second = holder("second", c.second_alone, release_second.get_future().share());
    std::this_thread::sleep_for(SETTLE);
    EXPECT_EQ(log(), std::vector<std::string>{"first"}) << c.first_alone << c.second_alone;
    release_first.set_value();
    first.join();
    second.join();
    EXPECT_EQ(log(), (std::vector<std::string>{"first", "second"}));
  }
}

TEST_F(SharedMutexTest, AWaitingWriterGoesBeforeReadersThatCameAfterIt) {
  std::promise<void> release_reader;
  std::promise<void> release_rest;
  release_rest.set_value();
  const std::shared_future<void> rest_released = release_rest.get_future().share();
  std::thread reader = holder("reader", false, release_reader.get_future().share());
  wait_for_entry(1);
  std::thread writer = holder("writer", true, rest_released);
  std::this_thread::sleep_for(SETTLE);  // the writer waits for the reader
  std::thread late_reader = holder("late reader", false, rest_released);
  std::this_thread::sleep_for(SETTLE);
  // The late reader is kept out although only readers hold the lock.
  EXPECT_EQ(log(), std::vector<std::string>{"reader"});
  release_reader.set_value();
  reader.join();
  writer.join();
  late_reader.join();
  EXPECT_EQ(log(), (std::vector<std::string>{"reader", "writer", "late reader"}));
}

TEST_F(SharedMutexTest, ManyThreadsNeverSeeAWriterBesideAnyoneElse) {
  std::atomic<int> readers_inside{0};
  std::atomic<int> writers_inside{0};
  std::atomic<int> overlaps{0};
  long counter = 0;  // changed only alone, read shared
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        if ((i + t) % 4 == 0) {
          WriterLock held(mutex_);
          if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0) ++overlaps;
          ++counter;
          writers_inside.fetch_sub(1);
        } else {
          ReaderLock held(mutex_);
          readers_inside.fetch_add(1);
          if (writers_inside.load() != 0) ++overlaps;
          [[maybe_unused]] volatile long seen = counter;
          readers_inside.fetch_sub(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, THREADS * ROUNDS / 4);
}

}  // namespace
}  // namespace quarrowind
