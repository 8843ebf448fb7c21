// Real copies of the program with a home and data folder of their own: the
// instance record of a running copy, and a later copy that replaces it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "testing/program.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

namespace fs = std::filesystem;
using testing::RawClient;
using testing::RunningProgram;
using testing::body_of;
using testing::make_request;

const fs::path PROGRAM = QUARROWIND_PROGRAM;

// Copies started in one test share home_, so a later one finds the records of earlier ones. As a
// fixture member, home_ outlives the programs held as locals in the test body.
class SessionsProgramTest : public ::testing::Test {
 protected:
  fs::path data_dir() const { return home_ / "data"; }
  // The file name is the process id, for example 4711.json, so copies sharing a data folder don't
  // collide.
  fs::path record_of(const RunningProgram& program) const {
    return data_dir() / "sessions" / (std::to_string(program.pid()) + ".json");
  }
  // Port 0 lets the system pick a free port, so several copies can run at once; port() gives the
  // one chosen.
  std::unique_ptr<RunningProgram> start(bool replace) {
    return std::make_unique<RunningProgram>(
        PROGRAM,
        std::vector<std::string>{"--no-open", "--no-discover-opml", replace ? "--replace-running" : "--no-replace-running",
                                 "--port", "0", "--data-dir", data_dir().string()},
        std::map<std::string, std::string>{{"HOME", home_.path().string()}});
  }
  static std::string token_of(const RunningProgram& program) {
    RawClient client(program.port());
    client.send(make_request("GET", "/api/instance"));
    const std::string body = body_of(client.read_response());
    // The 9 skips the searched text itself: a match at index 1 puts the token at index 10, and the
    // next 32 characters are taken.
    const std::size_t start = body.find("\"token\":\"") + 9;
    return body.substr(start, 32);
  }
  // Waits until a replaced copy has ended and returns its exit status.
  static int ended(RunningProgram& program, const fs::path& record) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::exists(record) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(fs::exists(record)) << "the replaced copy did not remove its record";
    // SIGKILL is passed only if the record is still there after the deadline; otherwise 0, as the
    // copy is already ending by itself.
    return program.stop(fs::exists(record) ? SIGKILL : 0);
  }

  testing::TempDir home_;
};

TEST_F(SessionsProgramTest, ARunningCopyKeepsItsRecordUntilItStops) {
  auto program = start(false);
  const fs::path record = record_of(*program);
  // The whole text is compared, so key order and spacing count too, and the token must equal the
  // one served by /api/instance.
  EXPECT_EQ(testing::read_file(record), "{\"pid\": " + std::to_string(program->pid()) +
                                            ", \"port\": " + std::to_string(program->port()) + ", \"token\": \"" +
                                            token_of(*program) + "\", \"version\": \"2.0\"}");
  struct stat info {};
  ASSERT_EQ(::stat(record.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode, leaving the permissions: owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(record.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(program->stop(SIGINT), 0);
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(SessionsProgramTest, ALaterCopyReplacesTheRecordedOnes) {
  auto first = start(false);
  // Started without replacing, so the first copy keeps running and the third finds two.
  auto second = start(false);
  const fs::path first_record = record_of(*first);
  const fs::path second_record = record_of(*second);

  auto third = start(true);
  ASSERT_EQ(third->lines().size(), 3u);
  EXPECT_EQ(third->lines()[0], "2 ältere Quarrowind-Sitzungen beendet.");
  EXPECT_EQ(ended(*first, first_record), 0);
  EXPECT_EQ(ended(*second, second_record), 0);

  // The first two have removed their records by now, so only the third is counted and the singular
  // wording appears.
  auto fourth = start(true);
  ASSERT_EQ(fourth->lines().size(), 3u);
  EXPECT_EQ(fourth->lines()[0], "1 ältere Quarrowind-Sitzung beendet.");
  EXPECT_EQ(ended(*third, record_of(*third)), 0);

  // Nothing left to replace: no line.
  const fs::path fourth_record = record_of(*fourth);
  EXPECT_EQ(fourth->stop(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(fourth_record));
  auto fifth = start(true);
  // Without the notice, two lines remain instead of three.
  EXPECT_EQ(fifth->lines().size(), 2u);
  EXPECT_TRUE(fs::exists(record_of(*fifth)));
  EXPECT_EQ(fs::directory_iterator(data_dir() / "sessions")->path(), record_of(*fifth));
  EXPECT_EQ(fifth->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace quarrowind
