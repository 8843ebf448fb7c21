// Mutex and MutexLock: a plain (non-recursive) mutex and its scoped holder,
// annotated for clang's thread-safety analysis (-Wthread-safety in clang
// builds, and over all of src/ in `make check`). Declare each guarded field
// with GUARDED_BY(lock_) and each method that expects the lock held with
// REQUIRES(lock_); clang then checks every access at compile time. Other
// compilers see plain std::mutex wrappers.
// A Mutex is owned by the object whose fields it guards; it is never copied.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define QUARROWIND_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUARROWIND_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) QUARROWIND_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY QUARROWIND_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) QUARROWIND_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) QUARROWIND_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) QUARROWIND_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) QUARROWIND_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) QUARROWIND_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUARROWIND_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) QUARROWIND_THREAD_ANNOTATION(assert_capability(x))

namespace quarrowind {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

  // Waits on `condition` with this mutex held on entry and on return.
  void wait(std::condition_variable& condition) REQUIRES(this) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    condition.wait(held);
    held.release();
  }
  template <typename Predicate>
  void wait(std::condition_variable& condition, Predicate ready) REQUIRES(this) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    condition.wait(held, ready);
    held.release();
  }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for the scope; unlock() ends the hold early.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

}  // namespace quarrowind
