// The real program beside clients that hold connections open, stall in the
// middle of a request, or never read their answers: other clients are still
// served at once, and a stalled connection is closed after the read time-out.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "system_program.h"

namespace quarrowind {
namespace {

using namespace std::chrono_literals;
using system_testing::exchange;
using system_testing::json_body;
using system_testing::ProgramHome;
using testing::make_request;
using testing::RawClient;
using testing::status_of;
using Clock = std::chrono::steady_clock;

// Each connection costs the program and this test one descriptor; the
// program inherits the limit from the test.
void allow_open_files(rlim_t wanted) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < wanted) GTEST_SKIP() << "only " << limit.rlim_cur << " open files allowed";
}

// A request that answers with a small, quick JSON body.
std::string instance_request() { return make_request("GET", "/api/instance"); }

TEST(SlowClientsTest, FiveHundredIdleConnectionsLeaveNewRequestsServed) {
  allow_open_files(4096);
  if (IsSkipped()) return;
  ProgramHome home;
  auto program = home.start();

  // Half of the connections were served once and now wait idle; the other
  // half never sent a byte.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<RawClient>(program->port()));
    if (i % 2 == 0) {
      idle.back()->send(instance_request());
      ASSERT_EQ(status_of(idle.back()->read_response()), 200) << "connection " << i;
    }
  }

  const auto start = Clock::now();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(status_of(exchange(program->port(), "GET", "/api/bootstrap")), 200);
  }
  const std::string imported =
      exchange(program->port(), "POST", "/api/import", system_testing::opml_of({system_testing::loopback_feed_url(1)}));
  EXPECT_EQ(status_of(imported), 202);
  EXPECT_LT(Clock::now() - start, 10s);

  // Both kinds of idle connection still carry requests.
  for (int i : {0, 1, 498, 499}) {
    idle[static_cast<std::size_t>(i)]->send(instance_request());
    EXPECT_EQ(status_of(idle[static_cast<std::size_t>(i)]->read_response()), 200) << "connection " << i;
  }
}

// The usual soft limit of 1024 open files would end service after about a
// thousand connections; the program raises it to the hard limit.
TEST(SlowClientsTest, IdleConnectionsBeyondTheUsualOpenFileLimitLeaveNewRequestsServed) {
  constexpr int IDLE = 1500;
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 2 * IDLE) GTEST_SKIP() << "hard limit " << own.rlim_max;
  ProgramHome home;
  // The program inherits a soft limit of 1024; the test itself needs more.
  rlimit usual = own;
  usual.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
  std::unique_ptr<testing::RunningProgram> program;
  try {
    program = home.start();
  } catch (...) {
    ::setrlimit(RLIMIT_NOFILE, &own);
    throw;
  }
  rlimit wide = own;
  wide.rlim_cur = own.rlim_max == RLIM_INFINITY ? 4 * IDLE : own.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &wide), 0);

  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < IDLE; ++i) idle.push_back(std::make_unique<RawClient>(program->port()));
  const auto start = Clock::now();
  EXPECT_EQ(status_of(exchange(program->port(), "GET", "/api/instance")), 200);
  EXPECT_LT(Clock::now() - start, 5s);
  idle.back()->send(instance_request());
  EXPECT_EQ(status_of(idle.back()->read_response()), 200);
  ::setrlimit(RLIMIT_NOFILE, &own);
}

// The state letter of the program's main thread, which runs the accept loop.
char main_thread_state(pid_t pid) {
  const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST(SlowClientsTest, WithoutFreeDescriptorsTheProgramWaitsAndServesAgainOnceConnectionsEnd) {
  ProgramHome home;
  auto program = home.start();
  // A hard limit the program cannot raise, then more connections than it allows.
  const rlimit tight{64, 64};
  ASSERT_EQ(::prlimit(program->pid(), RLIMIT_NOFILE, &tight, nullptr), 0);
  auto idle = std::make_unique<std::vector<std::unique_ptr<RawClient>>>();
  for (int i = 0; i < 100; ++i) idle->push_back(std::make_unique<RawClient>(program->port()));
  std::this_thread::sleep_for(300ms);

  // The accept loop sleeps between attempts instead of spinning.
  int running = 0;
  constexpr int SAMPLES = 100;
  for (int i = 0; i < SAMPLES; ++i) {
    running += main_thread_state(program->pid()) == 'R';
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(running, SAMPLES / 2) << "the accept loop spins while no descriptor is free";

  idle.reset();
  const auto start = Clock::now();
  EXPECT_EQ(status_of(exchange(program->port(), "GET", "/api/instance")), 200);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(SlowClientsTest, AClientThatNeverReadsItsAnswersHoldsOnlyItsOwnConnection) {
  ProgramHome home;
  auto program = home.start();

  // Far more answer bytes than the socket buffers hold: the program's thread
  // for this connection blocks while writing.
  RawClient deaf(program->port());
  std::string requests;
  for (int i = 0; i < 400; ++i) requests += make_request("GET", "/app.js");
  deaf.send(requests);

  const auto start = Clock::now();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(status_of(exchange(program->port(), "GET", "/app.js")), 200);
    ASSERT_EQ(status_of(exchange(program->port(), "POST", "/api/read-all", "{}")), 200);
  }
  EXPECT_LT(Clock::now() - start, 10s);
}

// The program's threads and open descriptors, from /proc.
std::pair<std::size_t, std::size_t> threads_and_descriptors(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  const auto count = [](const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
  };
  return {count(proc / "task"), count(proc / "fd")};
}

// The one slow test: it waits out the program's idle time-out of 30 s once,
// for four kinds of stalled connection at the same time.
TEST(SlowClientsTest, StalledConnectionsAreClosedAfterTheIdleTimeOutWithoutBlockingOthers) {
  ProgramHome home;
  auto program = home.start();
  ASSERT_EQ(status_of(exchange(program->port(), "GET", "/api/instance")), 200);
  const auto idle = threads_and_descriptors(program->pid());

  const auto stalled_at = Clock::now();
  // Clients that ask for far more than the socket buffers hold and never
  // read: each blocks a connection thread of the program in writing.
  constexpr int DEAF = 40;
  std::vector<std::unique_ptr<RawClient>> deaf;
  std::string requests;
  for (int i = 0; i < 400; ++i) requests += make_request("GET", "/app.js");
  for (int i = 0; i < DEAF; ++i) {
    deaf.push_back(std::make_unique<RawClient>(program->port()));
    deaf.back()->send(requests);
  }
  // A POST that announces a body and sends a tenth of it.
  RawClient short_body(program->port());
  const std::string opml = system_testing::opml_of({system_testing::loopback_feed_url(1)});
  short_body.send(make_request("POST", "/api/import",
                               "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(opml.size() * 10) + "\r\n", opml));
  // A head that never ends.
  RawClient short_head(program->port());
  short_head.send("GET /api/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  // A connection served once and then silent.
  RawClient silent(program->port());
  silent.send(instance_request());
  ASSERT_EQ(status_of(silent.read_response()), 200);

  // Meanwhile reads and writes go on at once.
  const auto start = Clock::now();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(status_of(exchange(program->port(), "GET", "/api/bootstrap")), 200);
    ASSERT_EQ(status_of(exchange(program->port(), "POST", "/api/read-all", "{}")), 200);
  }
  EXPECT_LT(Clock::now() - start, 5s);

  // Well before the time-out all are still open ...
  std::this_thread::sleep_until(stalled_at + 20s);
  EXPECT_FALSE(short_body.closed_by_server(100ms));
  EXPECT_FALSE(short_head.closed_by_server(100ms));
  EXPECT_FALSE(silent.closed_by_server(100ms));
  EXPECT_GE(threads_and_descriptors(program->pid()).first, idle.first + DEAF);
  // ... and after it the three that sent too little are closed without an
  // answer, and the threads and descriptors of all are given back.
  for (RawClient* client : {&short_body, &short_head, &silent}) {
    EXPECT_TRUE(client->closed_by_server(std::chrono::duration_cast<std::chrono::milliseconds>(
        45s - (Clock::now() - stalled_at))));
    EXPECT_EQ(client->read_response(), "");
  }
  EXPECT_GE(Clock::now() - stalled_at, 29s);
  // (The idle figures may still count the first exchange's thread.)
  const auto at_most_idle = [&] {
    const auto now = threads_and_descriptors(program->pid());
    return now.first <= idle.first && now.second <= idle.second;
  };
  while (!at_most_idle() && Clock::now() - stalled_at < 45s) std::this_thread::sleep_for(100ms);
  const auto after = threads_and_descriptors(program->pid());
  EXPECT_TRUE(at_most_idle()) << "threads " << after.first << " and descriptors " << after.second
                              << ", idle " << idle.first << " and " << idle.second;

  // The announced import never happened, and the program still serves.
  const boost::json::value overview = json_body(exchange(program->port(), "GET", "/api/bootstrap"));
  ASSERT_TRUE(overview.is_object());
  EXPECT_EQ(overview.at("feeds").as_array().size(), 0u);
}

}  // namespace
}  // namespace quarrowind
