/*
 * Sets up what the system tests work on and lets them look at it from two sides. A test starts the
 * real program on a temporary home, sends it HTTP requests through exchange, and reads the same
 * database file through its own SQLite connection. Seeding goes through Store, so the test data
 * passes through the store's own operations rather than hand-written inserts, apart from the read
 * and starred marks.
 */
#include "system_program.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "store/store.h"

namespace quarrowind::system_testing {

// HOME and the data folder both lie in home_, whose destructor deletes them, so this object must
// outlive the program it starts. Port 0 lets the system pick a free port; RunningProgram reads the
// real one from the printed address.
std::unique_ptr<testing::RunningProgram> ProgramHome::start() const {
  return std::make_unique<testing::RunningProgram>(
      QUARROWIND_PROGRAM,
      std::vector<std::string>{"--no-open", "--no-discover-opml", "--no-replace-running", "--port", "0", "--data-dir",
                               data_dir().string()},
      std::map<std::string, std::string>{{"HOME", home_.path().string()}});
}

std::string loopback_feed_url(int n) { return "http://127.0.0.1:9/feed/" + std::to_string(n); }

// The addresses go into the XML unescaped, so they must not contain an ampersand, a quote or an
// angle bracket.
std::string opml_of(const std::vector<std::string>& urls) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>Last</title></head><body>\n";
  int n = 0;
  for (const std::string& url : urls) {
    text += "<outline text=\"F" + std::to_string(n++) + "\" xmlUrl=\"" + url + "\"/>\n";
  }
  return text + "</body></opml>\n";
}

std::string exchange(int port, const std::string& method, const std::string& target, const std::string& body) {
  testing::RawClient client(port);
  std::string headers = "Host: 127.0.0.1\r\n";
  // Other methods go out without a length, so they must have an empty body.
  if (method == "POST" || method == "PATCH") headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  client.send(testing::make_request(method, target, headers, body));
  return client.read_response();
}

boost::json::value json_body(const std::string& response) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(testing::body_of(response), ec);
  return ec ? boost::json::value() : value;
}

void seed_database(const std::filesystem::path& database, int feeds, int with_articles, int per_feed) {
  Store store(database);
  std::vector<Subscription> subscriptions;
  for (int i = 0; i < feeds; ++i) {
    subscriptions.push_back({loopback_feed_url(i), "Feed " + std::to_string(i), "",
                             {"Ordner " + std::to_string(i % 5)}});
  }
  // The loop below takes ids[f] as the id of subscription f, so it relies on the ids coming back
  // in input order.
  const std::vector<std::int64_t> ids = store.import_subscriptions(subscriptions).feed_ids;
  for (int f = 0; f < with_articles && f < feeds; ++f) {
    FetchResult result;
    result.feed_id = ids[static_cast<std::size_t>(f)];
    result.parsed.title = "Feed " + std::to_string(f);
    for (int n = 0; n < per_feed; ++n) {
      // Two numbers of 32 hex digits and the closing null make 65 bytes. Feed 1 with article 10
      // ends its halves in 1 and a, so no two articles share a key.
      char key[65];
      std::snprintf(key, sizeof key, "%032x%032x", static_cast<unsigned>(f), static_cast<unsigned>(n));
      // The minute runs from 10 to 59 and so needs no padding; article 49 gets 09:59 and article
      // 50 starts again at 09:10.
      result.parsed.items.push_back({key, "Artikel " + std::to_string(n), "",
                                     "2024-05-01T09:" + std::to_string(10 + n % 50) + ":00Z",
                                     "Ein Text über Artikel " + std::to_string(n) + " aus Feed " + std::to_string(f)});
    }
    store.save_fetch(result);
  }
  // The two remainders give all four combinations: id 2 has no mark, 3 is read, 5 is starred and 9
  // is both.
  store.write([](Connection& c) { c.execute("UPDATE articles SET is_read = (id % 3 = 0), is_starred = (id % 4 = 1)"); });
}

DatabaseLook::DatabaseLook(const std::filesystem::path& database, bool writable) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(database.c_str(), &db, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
  // SQLite can hand out a handle even when opening fails, so it is owned before the check and
  // closed on the throw.
  db_.reset(db);
  if (code != SQLITE_OK) throw std::runtime_error("cannot open " + database.string());
  // A writable look must get SQLITE_BUSY at once for write_in_progress, while a read-only one
  // waits up to 30 seconds for a lock.
  sqlite3_busy_timeout(db, writable ? 0 : 30000);
}

std::string DatabaseLook::integrity() {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
    return sqlite3_errmsg(db_.get());
  }
  std::string result;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    if (!result.empty()) result += "\n";
    result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return result;
}

std::int64_t DatabaseLook::integer(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db_.get()));
  }
  const bool found = sqlite3_step(stmt) == SQLITE_ROW;
  // The column has to be read before the statement is finalized. The -1 is never returned, because
  // a missing row throws below.
  const std::int64_t value = found ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  if (!found) throw std::runtime_error(std::string("no row: ") + sql);
  return value;
}

MarkTable DatabaseLook::marks() {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), "SELECT id, is_read, is_starred FROM articles", -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db_.get()));
  }
  MarkTable table;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    table[sqlite3_column_int64(stmt, 0)] = {sqlite3_column_int(stmt, 1) == 1, sqlite3_column_int(stmt, 2) == 1};
  }
  sqlite3_finalize(stmt);
  return table;
}

bool DatabaseLook::write_in_progress() {
  const int code = sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (code == SQLITE_BUSY) return true;
  // Without the rollback this connection would keep the write reservation and block the program
  // under test.
  if (code == SQLITE_OK) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace quarrowind::system_testing
