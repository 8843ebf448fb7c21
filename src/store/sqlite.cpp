/*
 * Turns SQLite result codes into DatabaseError and ties the engine's handles to object lifetimes.
 * Statements are prepared on a connection's raw handle, bound from parameter 1, stepped, and read
 * by column from 0. Nearly every engine call passes through check_sqlite() or execute(); cleanup
 * calls in reset() and the Transaction destructor ignore their codes, so they never throw.
 */
#include "store/sqlite.h"

#include <thread>

namespace quarrowind {

void check_sqlite(sqlite3* db, int code) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  throw DatabaseError(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  // The explicit length lets `sql` lack a terminating NUL; only the first statement in it is
  // compiled.
  check_sqlite(db, sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr));
  stmt_.reset(raw);
}

Statement& Statement::bind(int index, std::int64_t value) {
  check_sqlite(db_, sqlite3_bind_int64(stmt_.get(), index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes the engine copy the bytes at once, so a temporary string may be bound.
  check_sqlite(db_, sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                                        SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_pointer(int index, void* pointer, const char* type) {
  check_sqlite(db_, sqlite3_bind_pointer(stmt_.get(), index, pointer, type, nullptr));
  return *this;
}

bool Statement::step() {
  const int code = sqlite3_step(stmt_.get());
  check_sqlite(db_, code);
  return code == SQLITE_ROW;
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // The returned code only repeats the failure step() already threw.
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

std::string Statement::text(int column) const {
  // The text must be fetched before its size: this call may convert the value, and the byte count
  // then describes the converted text. NULL gives an empty string.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  if (!data) return {};
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

std::string_view Statement::text_view(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  if (!data) return {};
  return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL; }

int Statement::type(int column) const { return sqlite3_column_type(stmt_.get(), column); }

int Statement::index_of(std::string_view column) const {
  const int count = sqlite3_column_count(stmt_.get());
  for (int i = 0; i < count; ++i) {
    if (column == sqlite3_column_name(stmt_.get(), i)) return i;
  }
  throw DatabaseError(SQLITE_RANGE, "no column " + std::string(column));
}

Connection::Connection(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  // No mutex of the engine's own per call: a connection is used by one
  // thread at a time (see above), and the lock taken on every column read
  // of every row cost more than a tenth of a full pass over the articles.
  const int code =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Taken over before the check, because a failed open usually still yields a handle that must be
  // closed.
  db_.reset(raw);
  check_sqlite(raw, code);
  sqlite3_busy_timeout(raw, static_cast<int>(BUSY_TIMEOUT.count()));
  execute("PRAGMA foreign_keys = ON");
}

void Connection::switch_to_wal() {
  const auto deadline = std::chrono::steady_clock::now() + BUSY_TIMEOUT;
  while (true) {
    try {
      execute("PRAGMA journal_mode = WAL");
      return;
    } catch (const DatabaseError& error) {
      // The low byte is the primary code: SQLITE_BUSY_RECOVERY, 261, masks to 5, SQLITE_BUSY, and
      // is retried too.
      if ((error.code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Connection::Cached Connection::cached(std::string_view sql) {
  std::string key(sql);
  auto found = cached_.find(key);
  // Map elements keep their address when the table grows, so leases already handed out stay valid.
  if (found == cached_.end()) found = cached_.emplace(std::move(key), prepare(sql)).first;
  return Cached(found->second);
}

void Connection::execute(const char* sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errstr(code);
    // The engine allocated the message, so it is freed here, after the copy and before the throw.
    sqlite3_free(message);
    throw DatabaseError(code, text);
  }
}

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
  connection_.execute(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  // Calls the engine directly because execute() could throw out of a destructor.
  if (open_) sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  connection_.execute("COMMIT");
  // Reached only if COMMIT succeeded; after a failed one the destructor still rolls back.
  open_ = false;
}

}  // namespace quarrowind
