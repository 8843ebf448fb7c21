// Starts the real program on port 0 with a temporary home and data folder
// and talks raw HTTP to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "testing/program.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

using testing::RawClient;
using testing::RunningProgram;
using testing::body_of;
using testing::header_names;
using testing::header_value;
using testing::make_request;
using testing::status_of;

// The build passes these paths in as macros. PLAIN_PROGRAM is the build that reads its client
// files from a static folder beside it; STATIC_DIR holds the files that answers are compared with.
const std::filesystem::path PROGRAM = QUARROWIND_PROGRAM;
const std::filesystem::path PLAIN_PROGRAM = QUARROWIND_PLAIN_PROGRAM;
const std::string STATIC_DIR = QUARROWIND_STATIC_DIR;

// Gives each test its own home, because googletest builds a new fixture object per test. Programs
// started in a test body are locals and so are destroyed before home_, whose folder they use.
class ProgramTest : public ::testing::Test {
 protected:
  // HOME points into the temporary folder, so default paths and "~" do not lead to the real home
  // of whoever runs the tests.
  std::map<std::string, std::string> env() const { return {{"HOME", home_.path().string()}}; }
  // Only names the folder. The program has to create it, and one test checks that it did not.
  std::filesystem::path data_dir() const { return home_ / "data"; }
  // Port 0 lets the system choose a free port, and the three --no- switches keep browser, OPML
  // search and other running instances out of the test. The extra arguments come last because a
  // later one overrides an earlier one: with {"--port", "8080"} the list holds both "--port 0" and
  // "--port 8080", and 8080 counts.
  std::vector<std::string> quiet(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--no-open", "--no-discover-opml", "--no-replace-running", "--port", "0",
                                     "--data-dir", data_dir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  std::unique_ptr<RunningProgram> start(std::vector<std::string> extra = {}) {
    return std::make_unique<RunningProgram>(PROGRAM, quiet(std::move(extra)), env());
  }
  // Opens a new connection for each request. Passing "" as headers sends a request without a Host
  // line, which HostAndOriginGuards relies on.
  static std::string get(int port, const std::string& target, const std::string& headers = "Host: 127.0.0.1\r\n") {
    RawClient client(port);
    client.send(make_request("GET", target, headers));
    return client.read_response();
  }

  testing::TempDir home_;
};

TEST_F(ProgramTest, StartsPrintsItsAddressAndStopsCleanlyOnSignals) {
  // The second round starts on the data folder left by the first, so reopening an existing
  // database is covered too.
  for (int signal_number : {SIGTERM, SIGINT}) {
    auto program = start();
    ASSERT_EQ(program->lines().size(), 2u);
    EXPECT_EQ(program->lines()[0], "Quarrowind läuft unter http://127.0.0.1:" + std::to_string(program->port()));
    EXPECT_EQ(program->lines()[1], "Beenden mit Strg+C");
    EXPECT_NE(program->port(), 0);
    EXPECT_EQ(program->stop(signal_number), 0);
  }
  struct stat info {};
  ASSERT_EQ(::stat(data_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data_dir() / "quarrowind.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ProgramTest, InstanceTokenIsStableForARunAndNewAfterRestart) {
  auto program = start();
  const std::string first = get(program->port(), "/api/instance");
  ASSERT_EQ(status_of(first), 200);
  const std::string body = body_of(first);
  EXPECT_EQ(body.rfind("{\"token\":\"", 0), 0u);
  EXPECT_NE(body.find("\",\"version\":\"2.0\",\"pid\":" + std::to_string(program->pid()) + "}"), std::string::npos);
  EXPECT_EQ(body_of(get(program->port(), "/api/instance")), body);
  program->stop(SIGTERM);
  auto again = start();
  const std::string other = body_of(get(again->port(), "/api/instance"));
  // The prefix {"token":" has 10 characters and the token 32, so 42 characters compare the tokens
  // alone. Whole bodies would differ by their process id even if the token had stayed the same.
  EXPECT_NE(other.substr(0, 42), body.substr(0, 42));
}

TEST_F(ProgramTest, ServesTheClientFilesAndRefusesUnknownPaths) {
  auto program = start();
  const int port = program->port();
  const std::string index = testing::read_file(STATIC_DIR + "/index.html");
  const std::string root = get(port, "/");
  EXPECT_EQ(status_of(root), 200);
  EXPECT_EQ(body_of(root), index);
  EXPECT_EQ(header_value(root, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header_value(root, "Cache-Control"), "no-cache");
  // The complete list in order; a header added, dropped or moved fails the comparison, for the
  // page and for 404 answers alike.
  const std::vector<std::string> order = {"Server",          "Date",
                                          "Content-Type",    "Content-Length",
                                          "Content-Security-Policy", "X-Content-Type-Options",
                                          "Referrer-Policy", "Permissions-Policy",
                                          "Cross-Origin-Resource-Policy", "Cache-Control"};
  EXPECT_EQ(header_names(root), order);
  EXPECT_EQ(body_of(get(port, "/index.html")), index);
  EXPECT_EQ(body_of(get(port, "/app.js?v=2")), testing::read_file(STATIC_DIR + "/app.js"));
  EXPECT_EQ(header_value(get(port, "/app.css"), "Content-Type"), "text/css; charset=utf-8");

  // Paths match as a whole and with their case: an added slash, capital letters or the static/
  // prefix already make them unknown.
  for (const char* path : {"/favicon.ico", "/api/articles/", "/API/instance", "/app.js/", "/static/app.js"}) {
    const std::string response = get(port, path);
    EXPECT_EQ(status_of(response), 404) << path;
    EXPECT_EQ(body_of(response), "{\"error\":\"Nicht gefunden.\"}") << path;
    EXPECT_EQ(header_value(response, "Cache-Control"), "no-store");
    EXPECT_EQ(header_names(response), order);
  }
}

TEST_F(ProgramTest, HeadAnswersLikeGetWithoutBody) {
  auto program = start();
  RawClient client(program->port());
  client.send(make_request("HEAD", "/"));
  // true marks the answer to a HEAD request, whose Content-Length announces bytes that never come.
  const std::string head = client.read_response(true);
  EXPECT_EQ(status_of(head), 200);
  EXPECT_EQ(header_value(head, "Content-Length"),
            std::to_string(testing::read_file(STATIC_DIR + "/index.html").size()));
  EXPECT_EQ(body_of(head), "");
  client.send(make_request("HEAD", "/nothing-here"));
  const std::string missing = client.read_response(true);
  EXPECT_EQ(status_of(missing), 404);
  // {"error":"Nicht gefunden."} is 10 + 15 + 2 = 27 bytes, the length of the body a GET would get.
  EXPECT_EQ(header_value(missing, "Content-Length"), "27");
  // Nothing of either body was sent: the next answer follows directly.
  client.send(make_request("GET", "/api/instance"));
  EXPECT_EQ(status_of(client.read_response()), 200);
}

TEST_F(ProgramTest, HostAndOriginGuards) {
  auto program = start();
  const int port = program->port();
  struct HostCase {
    std::string headers;
    int status;
  };
  // For GET the port behind the host name does not matter: 1234 passes although the program
  // listens elsewhere. Capital letters and a final dot are accepted too. A missing Host is
  // refused, and so is a doubled one even though its second value would do.
  const HostCase gets[] = {
      {"Host: LOCALHOST\r\n", 200},
      {"Host: localhost.:" + std::to_string(port) + "\r\n", 200},
      {"Host: 127.0.0.1:1234\r\n", 200},
      {"Host: [::1]:" + std::to_string(port) + "\r\n", 200},
      {"", 421},
      {"Host: example.org\r\n", 421},
      {"Host: evil.example\r\nHost: localhost\r\n", 421},
  };
  for (const HostCase& c : gets) {
    const std::string response = get(port, "/api/instance", c.headers);
    EXPECT_EQ(status_of(response), c.status) << c.headers;
    if (c.status == 421) {
      EXPECT_EQ(body_of(response), "{\"error\":\"Der Host ist nicht erlaubt.\"}");
      EXPECT_EQ(header_value(response, "Cache-Control"), "no-store");
    }
  }
  const HostCase posts[] = {
      {"Host: localhost\r\nOrigin: http://localhost:" + std::to_string(port) + "\r\n", 404},
      {"Host: localhost\r\nOrigin: https://[::1]:" + std::to_string(port) + "\r\n", 404},
      {"Host: localhost\r\n", 404},
      // Pages of other servers on this machine, or on the default port.
      {"Host: localhost\r\nOrigin: http://localhost:" + std::to_string(port + 1) + "\r\n", 403},
      {"Host: localhost\r\nOrigin: http://localhost:3000\r\n", 403},
      {"Host: localhost\r\nOrigin: http://localhost\r\n", 403},
      {"Host: localhost\r\nOrigin: null\r\n", 403},
      {"Host: localhost\r\nOrigin: ftp://localhost\r\n", 403},
      {"Host: localhost\r\nOrigin: http://evil.example\r\n", 403},
      {"Host: evil.example\r\n", 403},
  };
  for (const HostCase& c : posts) {
    for (const char* method : {"POST", "PATCH"}) {
      RawClient client(port);
      client.send(make_request(method, "/api/refresh-nothing", c.headers + "Content-Length: 0\r\n"));
      const std::string response = client.read_response();
      EXPECT_EQ(status_of(response), c.status) << method << " " << c.headers;
      if (c.status == 403) {
        EXPECT_EQ(body_of(response), "{\"error\":\"Die Anfrage ist nicht erlaubt.\"}");
      }
    }
  }
}

TEST_F(ProgramTest, KeepsConnectionsAliveAndNeverReadsABodyAsARequest) {
  auto program = start();
  RawClient client(program->port());
  // A refused request's body is skipped, even when it looks like a request.
  const std::string smuggled = make_request("GET", "/api/instance");
  // The body is itself a complete GET. Origin null gets the POST refused, so the server has to
  // skip exactly smuggled.size() bytes to find the next real request.
  client.send(make_request("POST", "/nowhere",
                           "Host: localhost\r\nOrigin: null\r\nContent-Length: " + std::to_string(smuggled.size()) +
                               "\r\n",
                           smuggled));
  EXPECT_EQ(status_of(client.read_response()), 403);
  client.send(make_request("GET", "/app.css"));
  const std::string next = client.read_response();
  EXPECT_EQ(status_of(next), 200);
  // Tells the two possible answers apart: had the body been taken as a request, the next answer
  // would be the JSON of /api/instance, also with status 200.
  EXPECT_EQ(header_value(next, "Content-Type"), "text/css; charset=utf-8");

  // A body whose length cannot be known ends the connection after the answer.
  for (const char* length : {"abc", "-1", "99999999999"}) {
    RawClient other(program->port());
    other.send(make_request("POST", "/nowhere", std::string("Host: localhost\r\nContent-Length: ") + length + "\r\n",
                            smuggled));
    EXPECT_EQ(status_of(other.read_response()), 404) << length;
    EXPECT_TRUE(other.closed_by_server()) << length;
  }
}

TEST_F(ProgramTest, ConnectionCloseAndHttp10EndTheConnection) {
  auto program = start();
  {
    RawClient client(program->port());
    client.send(make_request("GET", "/api/instance", "Host: localhost\r\nConnection: close\r\n"));
    EXPECT_EQ(status_of(client.read_response()), 200);
    EXPECT_TRUE(client.closed_by_server());
  }
  {
    RawClient client(program->port());
    client.send("GET /api/instance HTTP/1.0\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(status_of(client.read_response()), 200);
    EXPECT_TRUE(client.closed_by_server());
  }
}

TEST_F(ProgramTest, TheHttpLayerRefusesWhatItCannotServe) {
  auto program = start();
  struct Case {
    std::string request;
    int status;
  };
  // 501 stands for methods, 505 for a well-formed but foreign major version, 400 for a request or
  // header line that cannot be parsed, 414 for a request line of some 10000 bytes and 431 for
  // 70000 bytes of headers. Unlike an ordinary 404, each of these also ends the connection.
  const Case cases[] = {
      {make_request("PUT", "/"), 501},
      {make_request("DELETE", "/api/instance"), 501},
      {make_request("OPTIONS", "*"), 501},
      {"GET / HTTP/2.0\r\nHost: localhost\r\n\r\n", 505},
      {"GET / HTTP/3.1\r\nHost: localhost\r\n\r\n", 505},
      {"GET / HTTP/x\r\nHost: localhost\r\n\r\n", 400},
      {"GET /\r\n\r\n", 400},
      {"GET / HTTP/1.1 extra\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"GET / HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    RawClient client(program->port());
    client.send(c.request);
    const std::string response = client.read_response();
    EXPECT_EQ(status_of(response), c.status) << c.request.substr(0, 40);
    EXPECT_TRUE(client.closed_by_server()) << c.request.substr(0, 40);
  }
  // The server is still there for well-formed requests.
  EXPECT_EQ(status_of(get(program->port(), "/api/instance")), 200);
}

TEST_F(ProgramTest, ExpectContinueIsAnswered) {
  auto program = start();
  RawClient client(program->port());
  client.send(make_request("POST", "/x", "Host: localhost\r\nExpect: 100-continue\r\nContent-Length: 2\r\n"));
  // The interim 100 must arrive before the body is sent; a server that waited for the two bytes
  // first would leave both sides waiting. The final answer follows on the same connection.
  EXPECT_EQ(status_of(client.read_response()), 100);
  client.send("{}");
  EXPECT_EQ(status_of(client.read_response()), 404);
}

TEST_F(ProgramTest, PortOutOfRangeEndsBeforeAnythingIsCreated) {
  // The last value has 20 digits and exceeds 64 bits, yet counts as out of range like 65536, with
  // exit status 1 and not the 2 of text such as "abc".
  for (const char* port : {"65536", "-1", "99999999999999999999"}) {
    const auto result = testing::run_to_end(
        PROGRAM, {"--no-open", "--port", port, "--data-dir", data_dir().string()}, env());
    EXPECT_EQ(result.status, 1) << port;
    EXPECT_EQ(result.err, "Der Port muss zwischen 0 und 65535 liegen.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(data_dir()));
  }
}

TEST_F(ProgramTest, CommandLineErrorsAndHelp) {
  const auto bad = testing::run_to_end(PROGRAM, {"--port", "abc"}, env());
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("Aufruf: quarrowind"), std::string::npos);
  const auto help = testing::run_to_end(PROGRAM, {"-h"}, env());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Browser nach dem Start öffnen"), std::string::npos);
  // No --data-dir was given, so a start would have used the default place below .local in the home
  // folder.
  EXPECT_FALSE(std::filesystem::exists(home_ / ".local"));
}

TEST_F(ProgramTest, BindFailuresEndWithTheOneMessage) {
  // Holds a port for the whole test. sin_port stays 0, so the system picks a free one, and
  // getsockname reads back which; it is in network byte order, hence ntohs.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string busy_port = std::to_string(ntohs(address.sin_port));

  // Each pair is appended to the quiet arguments and overrides them. A taken port, an IPv6 address
  // and a name that does not resolve all end in the same message and exit status 1.
  const std::vector<std::vector<std::string>> cases = {
      {"--port", busy_port}, {"--host", "::1"}, {"--host", "no-such-host.invalid"}};
  for (const auto& extra : cases) {
    const auto result = testing::run_to_end(PROGRAM, quiet(extra), env());
    EXPECT_EQ(result.status, 1) << extra[1];
    EXPECT_EQ(result.err,
              "Quarrowind ist unvollständig. Lade die Datei erneut herunter und starte sie noch einmal.\n");
    EXPECT_EQ(result.out, "");
  }
  ::close(listener);
}

TEST_F(ProgramTest, ShownHostAndOpenedBrowser) {
  const auto opener = home_ / "opener.sh";
  const auto opened = home_ / "opened.txt";
  // Takes the place of a browser and writes its first argument to opened.txt. printf '%s' adds no
  // line break, so the file can be compared with the address as it is.
  testing::write_file(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  auto with_browser = env();
  with_browser["BROWSER"] = opener.string();

  struct Case {
    std::vector<std::string> args;
    std::string shown_host;
    bool opens;
  };
  const Case cases[] = {
      {{"--host", "0.0.0.0", "--no-open", "--open"}, "127.0.0.1", true},
      {{"--host", "localhost", "--open"}, "localhost", true},
      {{"--open", "--no-open"}, "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    // Without this the file of an earlier round would pass for a browser opened in this one.
    std::filesystem::remove(opened);
    std::vector<std::string> args = quiet();
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunningProgram program(PROGRAM, args, with_browser);
    const std::string url = "http://" + c.shown_host + ":" + std::to_string(program.port());
    EXPECT_EQ(program.lines()[0], "Quarrowind läuft unter " + url);
    // Polls for about 100 * 50 ms = 5 s at most and stops as soon as the file exists.
    for (int i = 0; i < 100 && c.opens && !std::filesystem::exists(opened); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A browser that must not open gives nothing to wait for, so the test allows 400 ms for a
    // wrong start to show.
    if (!c.opens) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(std::filesystem::exists(opened), c.opens);
    if (c.opens) {
      EXPECT_EQ(testing::read_file(opened), url);
    }
    EXPECT_EQ(program.stop(SIGTERM), 0);
  }
}

TEST_F(ProgramTest, DataDirectoryPlacement) {
  // "~" expands to the home directory.
  {
    RunningProgram program(PROGRAM, {"--no-open", "--no-discover-opml", "--no-replace-running", "--port", "0",
                                      "--data-dir", "~/viaTilde"},
                           env());
    EXPECT_TRUE(std::filesystem::exists(home_ / "viaTilde" / "quarrowind.db"));
  }
  // A relative XDG_DATA_HOME is taken relative to the working directory.
  {
    auto xdg = env();
    xdg["XDG_DATA_HOME"] = "rel";
    // The last argument sets the working directory, here the home folder, so "rel" ends up there.
    RunningProgram program(PROGRAM, {"--no-open", "--no-discover-opml", "--no-replace-running", "--port", "0"}, xdg,
                           home_.path());
    EXPECT_TRUE(std::filesystem::exists(home_ / "rel" / "quarrowind" / "quarrowind.db"));
  }
  // An empty XDG_DATA_HOME counts as unset.
  {
    auto xdg = env();
    xdg["XDG_DATA_HOME"] = "";
    RunningProgram program(PROGRAM, {"--no-open", "--no-discover-opml", "--no-replace-running", "--port", "0"}, xdg);
    EXPECT_TRUE(std::filesystem::exists(home_ / ".local" / "share" / "quarrowind" / "quarrowind.db"));
  }
}

TEST_F(ProgramTest, BuildWithoutBundleReadsStaticBesideTheProgram) {
  // The plain build is reached through a link; the UI files are found beside
  // the real program.
  const auto link = home_ / "linked-quarrowind";
  // No static folder stands beside the link, so looking there instead of following the link would
  // fail.
  std::filesystem::create_symlink(PLAIN_PROGRAM, link);
  RunningProgram program(link, {"--port", "0", "--data-dir", data_dir().string()}, env());
  EXPECT_EQ(body_of(get(program.port(), "/app.js")), testing::read_file(STATIC_DIR + "/app.js"));
  EXPECT_EQ(program.stop(SIGTERM), 0);

  // A copy whose "static" folder lacks a file cannot start.
  const auto copy_dir = home_ / "copy";
  // This time the program is copied, not linked, so the copy's own folder counts. app.css is the
  // file left out; index.html and app.js are put in place below.
  std::filesystem::create_directories(copy_dir / "static");
  std::filesystem::copy_file(PLAIN_PROGRAM, copy_dir / "quarrowind");
  std::filesystem::permissions(copy_dir / "quarrowind", std::filesystem::perms::owner_all);
  testing::write_file(copy_dir / "static" / "index.html", "<p>");
  testing::write_file(copy_dir / "static" / "app.js", "1");
  const auto result = testing::run_to_end(copy_dir / "quarrowind", {"--port", "0", "--data-dir", data_dir().string()},
                                          env());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Quarrowind ist unvollständig. Lade die Datei erneut herunter und starte sie noch einmal.\n");
}

}  // namespace
}  // namespace quarrowind
