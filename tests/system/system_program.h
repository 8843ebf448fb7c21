// Shared pieces of the system tests: a home and data folder of their own for
// the real program, a database seeded through the store's own operations,
// short HTTP exchanges, and looks into the database file from outside the
// program. Each object belongs to one test thread.
#pragma once

#include <boost/json/value.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/program.h"
#include "testing/temp_dir.h"

namespace quarrowind::system_testing {

// A home folder with the data folder inside; the program started on it sees
// nothing of the developer's own files.
class ProgramHome {
 public:
  std::filesystem::path data_dir() const { return home_ / "data"; }
  std::filesystem::path database() const { return data_dir() / "quarrowind.db"; }

  // The real program on port 0, without browser, discovery or replacing.
  std::unique_ptr<testing::RunningProgram> start() const;

 private:
  testing::TempDir home_;
};

// A feed address that every fetch refuses at once: the address guard never
// lets a request reach loopback, so each feed of a refresh stores an error.
std::string loopback_feed_url(int n);

// An OPML document with one feed outline per address.
std::string opml_of(const std::vector<std::string>& urls);

// One request on a fresh connection; the whole response, empty when none came.
std::string exchange(int port, const std::string& method, const std::string& target, const std::string& body = "");

// The JSON body of a response (null when it is not JSON).
boost::json::value json_body(const std::string& response);

// Builds a database through the store: `feeds` loopback feeds in five
// folders, the first `with_articles` of them with `per_feed` articles each,
// and read and starred marks spread over the articles.
void seed_database(const std::filesystem::path& database, int feeds, int with_articles, int per_feed);

struct Marks {
  bool read = false;
  bool starred = false;
  bool operator==(const Marks&) const = default;
};
using MarkTable = std::map<std::int64_t, Marks>;

// A connection to the database file from outside the program, read-only
// unless asked otherwise.
class DatabaseLook {
 public:
  explicit DatabaseLook(const std::filesystem::path& database, bool writable = false);

  // The result of PRAGMA integrity_check ("ok" for a sound file).
  std::string integrity();
  // The one integer that a fixed query gives.
  std::int64_t integer(const char* sql);
  // Every article's marks by id.
  MarkTable marks();
  // True while another connection holds the database's write reservation:
  // tries to take it without waiting and gives it back at once.
  bool write_in_progress();

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace quarrowind::system_testing
