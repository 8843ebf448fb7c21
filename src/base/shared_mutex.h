// SharedMutex: a lock that many readers may hold together and one writer
// alone, and that lets a waiting writer in before any new reader, so that a
// steady stream of readers cannot keep a writer out (glibc's rwlock, behind
// std::shared_mutex, prefers readers). Owned by the object whose fields it
// guards; never copied. Hold it through ReaderLock (shared) or WriterLock
// (alone), which clang's thread-safety analysis understands.
#pragma once

#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "base/mutex.h"

namespace quarrowind {

// Neither copied nor moved, as its std::mutex is neither.
class QW_CAPABILITY("shared mutex") SharedMutex {
 public:
  void lock() QW_ACQUIRE() {
    std::unique_lock<std::mutex> held(mutex_);
    ++writers_waiting_;
    changed_.wait(held, [this] { return !writing_ && readers_ == 0; });
    --writers_waiting_;
    writing_ = true;
  }
  void unlock() QW_RELEASE() {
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

static_assert(!std::is_copy_constructible_v<SharedMutex> && !std::is_move_constructible_v<SharedMutex>);

// Holds a SharedMutex shared for the scope.
class QW_SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mutex) QUARROWIND_THREAD_ANNOTATION(acquire_shared_capability(mutex))
      : mutex_(mutex) {
    mutex_.lock_shared();
  }
  ~ReaderLock() QUARROWIND_THREAD_ANNOTATION(release_generic_capability()) { mutex_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Holds a SharedMutex alone for the scope.
class QW_SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mutex) QW_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~WriterLock() QW_RELEASE() { mutex_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& mutex_;
};

}  // namespace quarrowind
