// Mutex and MutexLock: a plain (non-recursive) mutex and its scoped holder,
// annotated for clang's thread-safety analysis (-Wthread-safety in clang
// builds, and over all of src/ in `make check`). Declare each guarded field
// with QW_GUARDED_BY(lock_) and each method that expects the lock held with
// QW_REQUIRES(lock_); clang then checks every access at compile time. Other
// compilers see plain std::mutex wrappers.
// A Mutex is owned by the object whose fields it guards; it is never copied.
#pragma once

#include <condition_variable>
#include <mutex>
#include <type_traits>

#if defined(__clang__)
#define QUARROWIND_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUARROWIND_THREAD_ANNOTATION(x)
#endif

#define QW_CAPABILITY(x) QUARROWIND_THREAD_ANNOTATION(capability(x))
#define QW_SCOPED_CAPABILITY QUARROWIND_THREAD_ANNOTATION(scoped_lockable)
#define QW_GUARDED_BY(x) QUARROWIND_THREAD_ANNOTATION(guarded_by(x))
#define QW_PT_GUARDED_BY(x) QUARROWIND_THREAD_ANNOTATION(pt_guarded_by(x))
#define QW_REQUIRES(...) QUARROWIND_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QW_EXCLUDES(...) QUARROWIND_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QW_ACQUIRE(...) QUARROWIND_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QW_RELEASE(...) QUARROWIND_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QW_ASSERT_CAPABILITY(x) QUARROWIND_THREAD_ANNOTATION(assert_capability(x))

namespace quarrowind {

// Neither copied nor moved, as its std::mutex is neither.
class QW_CAPABILITY("mutex") Mutex {
 public:
  void lock() QW_ACQUIRE() { mutex_.lock(); }
  void unlock() QW_RELEASE() { mutex_.unlock(); }

  // Waits on `condition` with this mutex held on entry and on return.
  void wait(std::condition_variable& condition) QW_REQUIRES(this) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    condition.wait(held);
    held.release();
  }
  template <typename Predicate>
  void wait(std::condition_variable& condition, Predicate ready) QW_REQUIRES(this) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    condition.wait(held, ready);
    held.release();
  }

 private:
  std::mutex mutex_;
};

static_assert(!std::is_copy_constructible_v<Mutex> && !std::is_move_constructible_v<Mutex>);

// Holds a Mutex for the scope; unlock() ends the hold early.
class QW_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) QW_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() QW_RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() QW_RELEASE() {
    mutex_.unlock();
    held_ = false;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

}  // namespace quarrowind
