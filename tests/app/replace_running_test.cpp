/*
 * Checks how a new start ends an earlier instance by means of the records in the sessions folder.
 * stop_recorded_instance takes the .json files in name order, asks each usable record's port for
 * its token and sends SIGTERM to the recorded process if the token matches; its result counts the
 * processes signalled. Tests use real SleepingChild processes and CannedServers, which show
 * whether anyone was signalled or asked. A record whose port refuses connections is deleted.
 */
#include "app/replace_running.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/instance_record.h"
#include "session_helpers.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

namespace fs = std::filesystem;
using testing::CannedServer;
using testing::SleepingChild;
using testing::TempDir;
using testing::json_response;
using testing::write_file;

const std::string TOKEN = "0123456789abcdef0123456789abcdef";
const std::string OTHER_TOKEN = "ffffffffffffffffffffffffffffffff";

// Inserts the parts as raw JSON without quoting, so tests can build fields of the wrong type: 1 as
// token becomes a number.
std::string record(const std::string& pid, const std::string& port, const std::string& token) {
  return "{\"pid\": " + pid + ", \"port\": " + port + ", \"token\": " + token + ", \"version\": \"2.0\"}";
}
std::string record(pid_t pid, int port, const std::string& token) {
  return record(std::to_string(pid), std::to_string(port), "\"" + token + "\"");
}

// genuine_ listens during each test and answers with TOKEN, so a record naming its port and TOKEN
// counts as proven whatever process id it holds; the "pid":1 in the answer plays no part.
class StopRecorded : public ::testing::Test {
 protected:
  fs::path place(const std::string& name, const std::string& content) {
    fs::create_directories(sessions_dir(dir_.path()));
    const fs::path path = sessions_dir(dir_.path()) / name;
    write_file(path, content);
    return path;
  }
  int stop() { return stop_recorded_instance(dir_.path()); }

  TempDir dir_;
  CannedServer genuine_{json_response("{\"token\":\"" + TOKEN + "\",\"version\":\"2.0\",\"pid\":1}")};
};

TEST_F(StopRecorded, SignalsAProcessWhosePortProvesTheTokenAndLeavesItsRecord) {
  SleepingChild child;
  const fs::path file = place(std::to_string(child.pid()) + ".json", record(child.pid(), genuine_.port(), TOKEN));
  EXPECT_EQ(stop(), 1);
  EXPECT_EQ(child.wait_for_end(std::chrono::seconds(5)), SIGTERM);
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(StopRecorded, LeavesAPortServingAnotherTokenAlone) {
  SleepingChild child;
  // Two ways to miss the proof: an answer with a token other than the recorded one, and the right
  // token under status 500. Both ports still accept connections, so the records stay as well.
  const fs::path file = place("1.json", record(child.pid(), genuine_.port(), OTHER_TOKEN));
  CannedServer failing(json_response("{\"token\":\"" + TOKEN + "\"}", 500));
  const fs::path failing_file = place("2.json", record(child.pid(), failing.port(), TOKEN));
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(child.running());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(failing_file));
}

TEST_F(StopRecorded, DeletesAStaleRecordWhosePortRefusesConnections) {
  SleepingChild child;
  // The recorded id belongs to a living process, as it would after the system has given it out
  // again. A refused connection proves nothing, so that process must not be signalled.
  const fs::path file = place("12345.json", record(child.pid(), testing::closed_port(), TOKEN));
  EXPECT_EQ(stop(), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(child.running());
}

TEST_F(StopRecorded, PassesOverRecordsWithBadFieldsWithoutProbingThem) {
  // The listener never proves anything, so a wrong reading cannot signal
  // anyone; that it is never asked shows the records were passed over.
  CannedServer watcher(json_response("{\"token\":\"" + OTHER_TOKEN + "\"}"));
  SleepingChild child;
  const std::string pid = std::to_string(child.pid());
  const std::string port = std::to_string(watcher.port());
  const std::string token = "\"" + TOKEN + "\"";
  // Some values would slip through a lenient reading: a port such as 43127.0 equals an integer,
  // true converts to 1, and a negative id would address a process group in kill().
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"port 0", record(pid, "0", token)},
      {"port 70000", record(pid, "70000", token)},
      {"port as text", record(pid, "\"" + port + "\"", token)},
      {"port with a fraction", record(pid, port + ".0", token)},
      {"empty token", record(pid, port, "\"\"")},
      {"token as number", record(pid, port, "1")},
      {"pid as text", record("\"" + pid + "\"", port, token)},
      {"pid as boolean", record("true", port, token)},
      {"pid with a fraction", record(pid + ".0", port, token)},
      {"pid negative", record("-" + pid, port, token)},
      {"pid zero", record("0", port, token)},
      {"own pid", record(std::to_string(::getpid()), port, token)},
      {"missing pid", "{\"port\": " + port + ", \"token\": " + token + "}"},
      {"array", "[" + pid + ", " + port + ", " + token + "]"},
      {"not JSON", "pid=" + pid},
      {"empty file", ""},
      {"JSON with a trailing part", record(pid, port, token) + "x"},
  };
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < cases.size(); ++i) files.push_back(place(std::to_string(i) + ".json", cases[i].second));
  fs::create_directory(sessions_dir(dir_.path()) / "folder.json");
  // Folder and FIFO carry the right ending but are no regular files; opening the FIFO for reading
  // could block the test for good.
  ASSERT_EQ(::mkfifo((sessions_dir(dir_.path()) / "fifo.json").c_str(), 0600), 0);

  EXPECT_EQ(stop(), 0);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(fs::exists(files[i])) << cases[i].first;
  EXPECT_TRUE(watcher.requests().empty()) << "no record with bad fields may be probed";
}

TEST_F(StopRecorded, OnlyFilesEndingInJsonCountAndTheyAreTakenInNameOrderAsText) {
  CannedServer first(json_response("{\"token\":\"" + OTHER_TOKEN + "\"}"));
  CannedServer second(json_response("{\"token\":\"" + OTHER_TOKEN + "\"}"));
  CannedServer ignored(json_response("{\"token\":\"" + OTHER_TOKEN + "\"}"));
  // As text "10.json" comes before "9.json", since '1' sorts before '9'; by number it would be the
  // other way round. The servers answer with another token, so the real processes 9 and 10 are not
  // signalled.
  place("9.json", record(9, second.port(), TOKEN));
  place("10.json", record(10, first.port(), TOKEN));
  place("11.json.neu", record(11, ignored.port(), TOKEN));
  place("12.txt", record(12, ignored.port(), TOKEN));
  EXPECT_EQ(stop(), 0);
  // 0 means never asked. Without this check a first server that was never asked would satisfy the
  // comparison below.
  ASSERT_NE(first.first_arrival(), 0);
  ASSERT_NE(second.first_arrival(), 0);
  EXPECT_LT(first.first_arrival(), second.first_arrival());
  EXPECT_TRUE(ignored.requests().empty());
}

TEST_F(StopRecorded, CountsOnlyProcessesThatCouldBeSignalled) {
  SleepingChild child;
  place("1.json", record(child.pid(), genuine_.port(), TOKEN));
  // A proven record whose process no longer exists, and one whose id no
  // process can have; cut to 32 bits it would name the bystander.
  SleepingChild bystander;
  SleepingChild gone;
  const pid_t gone_pid = gone.pid();
  ::kill(gone_pid, SIGKILL);
  // Needed before the record is used: kill() still succeeds on a child that has ended but has not
  // been waited for, and such a record would count.
  ASSERT_EQ(gone.wait_for_end(std::chrono::seconds(5)), SIGKILL);
  place("2.json", record(gone_pid, genuine_.port(), TOKEN));
  // For a bystander with id 4321 this is 4294967296 + 4321 = 4294971617, whose low 32 bits are
  // 4321 again. The shift needs a 64-bit operand, since a 32-bit int cannot be shifted by 32.
  place("3.json", record(std::to_string((std::int64_t{1} << 32) + bystander.pid()), std::to_string(genuine_.port()),
                         "\"" + TOKEN + "\""));
  EXPECT_EQ(stop(), 1);
  EXPECT_EQ(child.wait_for_end(std::chrono::seconds(5)), SIGTERM);
  EXPECT_TRUE(bystander.running());
}

TEST(StopRecordedWithoutFolder, FindsNothing) {
  TempDir dir;
  EXPECT_EQ(stop_recorded_instance(dir / "missing"), 0);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(ReplacedSessionsLine, NamesOneSessionOrSeveral) {
  // Nothing stopped gives an empty text, 1 the singular and 2 the plural.
  EXPECT_EQ(replaced_sessions_line(0), "");
  EXPECT_EQ(replaced_sessions_line(1), "1 ältere Quarrowind-Sitzung beendet.");
  EXPECT_EQ(replaced_sessions_line(2), "2 ältere Quarrowind-Sitzungen beendet.");
}

}  // namespace
}  // namespace quarrowind
