// The real program killed with SIGKILL in the middle of a large import and
// in the middle of a refresh, then started again on the same data folder:
// the database file is sound, an import is there completely or not at all,
// every stored fetch outcome is whole, and no article lost a mark that the
// program had confirmed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "base/constants.h"
#include "system_program.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;
using system_testing::DatabaseLook;
using system_testing::exchange;
using system_testing::json_body;
using system_testing::loopback_feed_url;
using system_testing::MarkTable;
using system_testing::ProgramHome;
using testing::make_request;
using testing::RawClient;
using testing::status_of;
using Clock = std::chrono::steady_clock;

constexpr int KILLED = 128 + SIGKILL;

std::int64_t count_marks(const MarkTable& marks, bool starred) {
  std::int64_t n = 0;
  for (const auto& [id, mark] : marks) n += starred ? mark.starred : !mark.read;
  return n;
}

// Looks into the file a killed program left behind: sound, without orphaned
// rows, with exactly the expected marks. Returns the number of feeds.
std::int64_t check_left_behind(const std::filesystem::path& database, const MarkTable& expected_marks) {
  DatabaseLook look(database);
  EXPECT_EQ(look.integrity(), "ok");
  EXPECT_EQ(look.integer("SELECT count(*) FROM articles WHERE feed_id NOT IN (SELECT id FROM feeds)"), 0);
  EXPECT_EQ(look.integer("SELECT count(*) FROM folder_feeds WHERE feed_id NOT IN (SELECT id FROM feeds) "
                         "OR folder_id NOT IN (SELECT id FROM folders)"),
            0);
  EXPECT_EQ(look.marks(), expected_marks);
  return look.integer("SELECT count(*) FROM feeds");
}

// The restarted program serves the same data: feed count and article counts.
void check_restarted(const ProgramHome& home, std::int64_t feeds, const MarkTable& marks) {
  auto program = home.start();
  const boost::json::value overview = json_body(exchange(program->port(), "GET", "/api/bootstrap"));
  ASSERT_TRUE(overview.is_object());
  EXPECT_EQ(static_cast<std::int64_t>(overview.at("feeds").as_array().size()), feeds);
  const boost::json::object& counts = overview.at("counts").as_object();
  EXPECT_EQ(counts.at("all").as_int64(), static_cast<std::int64_t>(marks.size()));
  EXPECT_EQ(counts.at("unread").as_int64(), count_marks(marks, false));
  EXPECT_EQ(counts.at("starred").as_int64(), count_marks(marks, true));
  EXPECT_FALSE(overview.at("refresh").at("running").as_bool());
  EXPECT_EQ(program->stop(SIGTERM), 0);
}

TEST(CrashSafetyTest, AnImportKilledInsideItsTransactionIsAbsentAndCanBeRepeated) {
  constexpr int STORED = 1000, IMPORTED = 20000;
  ProgramHome home;
  system_testing::seed_database(home.database(), STORED, 20, 25);
  const MarkTable marks = DatabaseLook(home.database()).marks();
  ASSERT_EQ(marks.size(), 500u);

  // The stored feeds and 19,000 new ones.
  std::vector<std::string> urls;
  for (int i = 0; i < IMPORTED; ++i) urls.push_back(loopback_feed_url(i));
  const std::string opml = system_testing::opml_of(urls);
  ASSERT_LE(opml.size(), MAX_OPML_BYTES);
  const std::string import_request = make_request(
      "POST", "/api/import", "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(opml.size()) + "\r\n", opml);

  {
    auto program = home.start();
    auto probe = std::make_unique<DatabaseLook>(home.database(), true);
    RawClient client(program->port());
    client.send(import_request);
    // Nothing else writes now, so a held write reservation is the import's
    // transaction: kill the program right inside it.
    bool inside = false;
    for (const auto deadline = Clock::now() + 60s; !inside && Clock::now() < deadline;) {
      inside = probe->write_in_progress();
      if (!inside) std::this_thread::sleep_for(500us);
    }
    ASSERT_TRUE(inside) << "the import never began to write";
    EXPECT_EQ(program->stop(SIGKILL), KILLED);
    probe.reset();
    const std::string answer = client.read_response();
    const std::int64_t feeds = check_left_behind(home.database(), marks);
    if (answer.empty()) {
      EXPECT_TRUE(feeds == STORED || feeds == IMPORTED) << feeds << " feeds: a part of the import was kept";
    } else {
      EXPECT_EQ(status_of(answer), 202);
      EXPECT_EQ(feeds, IMPORTED);
    }
    EXPECT_EQ(feeds, STORED) << "the kill came after the import's commit";
  }
  check_restarted(home, STORED, marks);

  // The same upload on the restarted program goes through whole.
  {
    auto program = home.start();
    RawClient client(program->port());
    client.send(import_request);
    const std::string answer = client.read_response();
    ASSERT_EQ(status_of(answer), 202) << answer;
    EXPECT_EQ(json_body(answer).at("imported").as_int64(), IMPORTED);
    EXPECT_EQ(program->stop(SIGKILL), KILLED);
  }
  EXPECT_EQ(check_left_behind(home.database(), marks), IMPORTED);
}

TEST(CrashSafetyTest, ARefreshKilledMidwayKeepsEveryStoredOutcomeAndConfirmedMark) {
  constexpr int FEEDS = 5000;
  ProgramHome home;
  system_testing::seed_database(home.database(), FEEDS, 20, 25);
  MarkTable marks = DatabaseLook(home.database()).marks();

  auto program = home.start();
  ASSERT_EQ(status_of(exchange(program->port(), "POST", "/api/refresh", "{}")), 202);

  // While the refresh stores its errors, change marks one request at a time;
  // each answered change is committed and must survive the kill.
  DatabaseLook look(home.database());
  auto next = marks.begin();
  int changed = 0;
  std::int64_t checked = 0;
  for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline && (changed < 20 || checked < 50);) {
    if (next == marks.end()) next = marks.begin();
    auto& [id, mark] = *next++;
    const std::string change = std::string("{\"read\":") + (mark.read ? "false" : "true") +
                               ",\"starred\":" + (mark.starred ? "false" : "true") + "}";
    const std::string answer = exchange(program->port(), "PATCH", "/api/articles/" + std::to_string(id), change);
    ASSERT_EQ(status_of(answer), 200) << answer;
    mark = {!mark.read, !mark.starred};
    ++changed;
    checked = look.integer("SELECT count(*) FROM feeds WHERE last_checked <> ''");
  }
  EXPECT_EQ(program->stop(SIGKILL), KILLED);

  EXPECT_EQ(check_left_behind(home.database(), marks), FEEDS);
  DatabaseLook after(home.database());
  const std::int64_t stored = after.integer("SELECT count(*) FROM feeds WHERE last_checked <> ''");
  EXPECT_GE(stored, 50);
  EXPECT_LT(stored, FEEDS) << "the refresh ended before the kill";
  // Every outcome is whole: a checked feed carries its error, an unchecked one none.
  EXPECT_EQ(after.integer("SELECT count(*) FROM feeds WHERE (last_checked = '') <> (error = '')"), 0);

  check_restarted(home, FEEDS, marks);
  auto restarted = home.start();
  EXPECT_EQ(status_of(exchange(restarted->port(), "POST", "/api/refresh", "{}")), 202);
  EXPECT_EQ(restarted->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace quarrowind
