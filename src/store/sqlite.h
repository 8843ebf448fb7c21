// A thin RAII layer over SQLite's C API: a connection, prepared statements
// with every value bound, and a transaction that rolls back unless committed.
// Connections are made and owned by the store (its pool lends them to one
// operation at a time); a Statement or Transaction belongs to the operation
// that made it. A Connection and its Statements belong to one thread at a
// time; nothing here takes a lock.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/errors.h"

namespace quarrowind {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  // Binds a pointer that only functions registered by the store can read;
  // the object must outlive every step of the statement.
  Statement& bind_pointer(int index, void* pointer, const char* type);

  // Binds the arguments to parameters 1..n.
  template <typename... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs the statement to completion, ignoring any rows.
  void run();
  // Makes the statement ready to run again, keeping no bindings.
  void reset();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  // The text of a column, valid until the next step or reset.
  std::string_view text_view(int column) const;
  bool is_null(int column) const;
  int type(int column) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...
  std::int64_t integer(std::string_view column) const { return integer(index_of(column)); }
  std::string text(std::string_view column) const { return text(index_of(column)); }
  int index_of(std::string_view column) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// How long a statement waits for another connection's lock before it fails:
// long enough for any write of this program or a short one of another.
inline constexpr std::chrono::milliseconds BUSY_TIMEOUT{30000};

class Connection {
 public:
  // Opens (and creates) the database file with the busy time-out and
  // foreign keys enforced.
  explicit Connection(const std::filesystem::path& path);

  // Puts the file into WAL journal mode. Switching a new file needs a lock
  // that the engine does not wait for: it answers busy at once while another
  // connection (a second copy starting on the same new file) holds one. So
  // this step retries within the same budget as every other statement.
  void switch_to_wal();

  Statement prepare(std::string_view sql) { return Statement(db_.get(), sql); }
  // Runs SQL text without parameters; only for fixed statements of the program.
  void execute(const char* sql);
  std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_.get()); }
  int changes() const { return sqlite3_changes(db_.get()); }
  sqlite3* handle() const { return db_.get(); }

  // A statement prepared once and kept by this connection for its life, for
  // a connection that runs the same few statements again and again (a
  // pooled connection keeps none: the pool takes back only bare ones). The
  // lease resets it, keeping no bindings.
  class Cached {
   public:
    explicit Cached(Statement& statement) : statement_(statement) {}
    ~Cached() { statement_.reset(); }
    Cached(const Cached&) = delete;
    Cached& operator=(const Cached&) = delete;
    Statement& operator*() const { return statement_; }
    Statement* operator->() const { return &statement_; }

   private:
    Statement& statement_;
  };
  Cached cached(std::string_view sql);

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Close> db_;
  std::unordered_map<std::string, Statement> cached_;  // finalized before db_ closes
};

// One transaction on a connection; rolled back on destruction unless committed.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };
  Transaction(Connection& connection, Mode mode);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

// Throws DatabaseError for a result code that is an error.
void check_sqlite(sqlite3* db, int code);

}  // namespace quarrowind
