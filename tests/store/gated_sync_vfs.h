// A file system layer for the engine that can hold every sync of a
// write-ahead log at a gate, so that a test can look at the store while an
// own commit is being synced, for as long as it needs. One instance at a
// time, owned by the test; while it lives it is the engine's default, so
// every connection opened meanwhile goes through it. Safe to use from any
// thread.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quarrowind::testing {

class GatedSyncVfs {
 public:
  // Registers itself as the engine's default. Construct it before the
  // connections that should go through it, destroy it after them.
  GatedSyncVfs();
  ~GatedSyncVfs();
  GatedSyncVfs(const GatedSyncVfs&) = delete;
  GatedSyncVfs& operator=(const GatedSyncVfs&) = delete;

  // From now on, syncs of a log wait until open_gate().
  void close_gate();
  void open_gate();
  // True once a sync waits at the closed gate, false after `patience`.
  bool wait_for_held_sync(std::chrono::milliseconds patience);

  // For the file methods.
  void pass_gate();
  sqlite3_vfs* real() const { return real_; }

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* real_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;  // guarded by mutex_
  int held_ = 0;         // syncs waiting at the gate; guarded by mutex_
};

}  // namespace quarrowind::testing
