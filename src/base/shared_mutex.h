// SharedMutex: a lock that many readers may hold together and one writer
// alone, and that lets a waiting writer in before any new reader, so that a
// steady stream of readers cannot keep a writer out (glibc's rwlock, behind
// std::shared_mutex, prefers readers). Owned by the object whose fields it
// guards; never copied. Use with std::unique_lock and std::shared_lock.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/mutex.h"

namespace quarrowind {

class CAPABILITY("shared mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() ACQUIRE() {
    std::unique_lock<std::mutex> held(mutex_);
    ++writers_waiting_;
    changed_.wait(held, [this] { return !writing_ && readers_ == 0; });
    --writers_waiting_;
    writing_ = true;
  }
  void unlock() RELEASE() {
    {
      std::lock_guard<std::mutex> held(mutex_);
      writing_ = false;
    }
    changed_.notify_all();
  }
  void lock_shared() QUARROWIND_THREAD_ANNOTATION(acquire_shared_capability()) {
    std::unique_lock<std::mutex> held(mutex_);
    changed_.wait(held, [this] { return !writing_ && writers_waiting_ == 0; });
    ++readers_;
  }
  void unlock_shared() QUARROWIND_THREAD_ANNOTATION(release_shared_capability()) {
    bool last = false;
    {
      std::lock_guard<std::mutex> held(mutex_);
      last = --readers_ == 0;
    }
    if (last) changed_.notify_all();
  }

 private:
  std::mutex mutex_;  // guards the three fields below
  std::condition_variable changed_;
  int readers_ = 0;
  int writers_waiting_ = 0;
  bool writing_ = false;
};

}  // namespace quarrowind
