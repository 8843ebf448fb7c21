#include "store/connection_pool.h"

namespace quarrowind {

ConnectionPool::Lease ConnectionPool::acquire() {
  {
    MutexLock lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Connection> connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(connection));
    }
  }
  return Lease(*this, std::make_unique<Connection>(factory_()));
}

void ConnectionPool::give_back(std::unique_ptr<Connection> connection) noexcept {
  sqlite3* db = connection->handle();
  // A transaction left open (only after a failure) is rolled back; a
  // connection that cannot be made clean is closed instead of kept.
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  if (!sqlite3_get_autocommit(db) || sqlite3_next_stmt(db, nullptr) != nullptr) return;
  try {
    MutexLock lock(mutex_);
    if (idle_.size() < max_idle_) idle_.push_back(std::move(connection));
  } catch (...) {
    // no room to keep it: the connection is closed
  }
}

}  // namespace quarrowind
