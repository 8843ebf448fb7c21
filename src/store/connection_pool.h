// Open connections of one store kept for reuse, so that an operation does not
// pay for opening the file, reading the schema and mapping the pages again.
// Owned by the Store; acquire() and the return of a lease are thread-safe.
// A connection is used by one operation at a time and goes back only when it
// holds no open transaction and no unfinished statement, so every operation
// still starts from the last committed state, as with a fresh connection.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/mutex.h"
#include "store/sqlite.h"

namespace quarrowind {

class ConnectionPool {
 public:
  using Factory = std::function<Connection()>;

  // At most `max_idle` connections wait for reuse; further ones are closed.
  ConnectionPool(Factory factory, std::size_t max_idle) : factory_(std::move(factory)), max_idle_(max_idle) {}

  // A connection for one operation; returned to the pool when the lease ends.
  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
        : pool_(&pool), connection_(std::move(connection)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (connection_) pool_->give_back(std::move(connection_));
    }
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Connection> connection_;
  };

  Lease acquire() QW_EXCLUDES(mutex_);

 private:
  void give_back(std::unique_ptr<Connection> connection) noexcept QW_EXCLUDES(mutex_);

  const Factory factory_;  // called outside the lock
  const std::size_t max_idle_;
  Mutex mutex_;  // held only to take or put back an idle connection
  std::vector<std::unique_ptr<Connection>> idle_ QW_GUARDED_BY(mutex_);
};

}  // namespace quarrowind
