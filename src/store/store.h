// The reader's lasting data in one SQLite file: feeds, folders, articles and
// settings. Created once at start-up and shared by the HTTP threads and the
// refresh; it holds no connection between operations. Every operation opens
// its own connection; writers run under the re-entrant write lock, so at most
// one write transaction of this process exists at a time, while reads proceed
// beside it (WAL) and see the last committed state.
#pragma once

#include <filesystem>
#include <mutex>
#include <utility>

#include "store/sqlite.h"

namespace quarrowind {

class Store {
 public:
  // Creates the folder (0700) and the database with its schema, and runs the
  // clean-up pass. Throws std::system_error or DatabaseError.
  explicit Store(std::filesystem::path database_path);

  const std::filesystem::path& database_path() const { return database_path_; }

  // A new connection configured for this store.
  Connection connect() const { return Connection(database_path_); }

  // Runs fn(Connection&) as one write transaction under the write lock:
  // committed when fn returns, rolled back when it throws.
  template <typename Fn>
  auto write(Fn&& fn, Transaction::Mode mode = Transaction::Mode::Deferred) {
    std::lock_guard lock(write_lock_);
    Connection connection = connect();
    Transaction transaction(connection, mode);
    if constexpr (std::is_void_v<decltype(fn(connection))>) {
      fn(connection);
      transaction.commit();
    } else {
      auto result = fn(connection);
      transaction.commit();
      return result;
    }
  }

  // Runs fn(Connection&) on a fresh connection without a lock.
  template <typename Fn>
  auto read(Fn&& fn) const {
    Connection connection = connect();
    return fn(connection);
  }

 private:
  void initialize();

  std::filesystem::path database_path_;
  std::recursive_mutex write_lock_;
};

}  // namespace quarrowind
