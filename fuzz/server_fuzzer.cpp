// Fuzz target: raw bytes from a client through the server's own connection
// loop (serve_http_connection), over a local socket pair, against a server
// on a temporary store with a few feeds and articles. Feed and page fetches
// are stand-ins, so nothing leaves the process. Every answer must be a
// complete HTTP/1.1 response that states its length, and JSON answers must
// be JSON.
//
// The server and its store live for the whole process, so requests of
// earlier inputs (marks, refresh errors) change what later ones see; after
// an input that may have imported, the known feeds are put back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/ascii.h"
#include "base/errors.h"
#include "fuzz_check.h"
#include "http/http_connection.h"
#include "http/server.h"

namespace quarrowind::fuzz {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::tcp;

// The server under test with its store, built once per process and never
// destroyed; the data folder is removed at exit once no refresh runs.
struct ServerUnderTest {
  fs::path folder;
  std::shared_ptr<Store> store;
  std::shared_ptr<RefreshManager> refresher;
  std::shared_ptr<QuarrowindServer> server;
  boost::asio::io_context io;
};

ServerUnderTest* the_server = nullptr;

fs::path make_folder() {
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "quarrowind-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void remove_folder() {
  the_server->refresher->wait_until_idle();
  std::error_code ignored;
  fs::remove_all(the_server->folder, ignored);
}

// Three feeds in two folders; one short article with a link (on-demand full
// text), one long one, one short one without a link.
void fill_store(Store& store) {
  const auto ids = store
                       .import_subscriptions({{"https://a.example/feed", "Alpha", "https://a.example/", {"Technik"}},
                                              {"https://b.example/feed", "Beta", "", {"Technik", "News / Welt"}},
                                              {"https://c.example/feed", "Gamma", "", {}}})
                       .feed_ids;
  const char* links[] = {"https://a.example/kurz", "https://b.example/lang", ""};
  const std::string texts[] = {"Kurzer Anriss", std::string(300, 'x'), "Noch ein Anriss"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    FetchResult result;
    result.feed_id = ids[i];
    result.parsed.title = "Feed";
    result.parsed.items.push_back(ArticleItem{std::string(63, 'a') + std::to_string(i), "Artikel " + std::to_string(i),
                                              links[i], "2024-05-0" + std::to_string(i + 1) + "T09:30:00Z", texts[i]});
    store.save_fetch(result);
  }
}

ServerUnderTest& server_under_test() {
  if (the_server != nullptr) return *the_server;
  auto* built = new ServerUnderTest;
  built->folder = make_folder();
  built->store = std::make_shared<Store>(built->folder / "data" / "quarrowind.db");
  fill_store(*built->store);
  built->refresher = std::make_shared<RefreshManager>(
      built->store, [](const FeedRow&) -> FetchResult { throw FetchError("Die Quelle ist nicht erreichbar."); });
  built->server = std::make_shared<QuarrowindServer>(
      "127.0.0.1", 0, built->store, built->refresher,
      [](const std::string& url) -> std::string {
        if (url.ends_with("/kurz")) return std::string(400, 'y');
        throw FetchError("HTTP Fehler 404");
      },
      fs::path(QUARROWIND_STATIC_DIR));
  the_server = built;
  std::atexit(remove_folder);
  return *the_server;
}

// The client's side: writes the whole input (then ends its sending half)
// while reading every answer until the server closes.
std::string talk(int fd, std::string_view input) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string received;
  std::size_t sent = 0;
  bool sending = true;
  if (input.empty()) {
    ::shutdown(fd, SHUT_WR);
    sending = false;
  }
  while (true) {
    pollfd waiting{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&waiting, 1, -1) < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    if (sending && (waiting.revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) sending = false;  // the server has gone
      if (sent == input.size()) sending = false;
      if (!sending) ::shutdown(fd, SHUT_WR);
    }
    if (waiting.revents & (POLLIN | POLLERR | POLLHUP)) {
      char chunk[65536];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        received.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        return received;
      }
    }
  }
}

// The number of threads of this process, from /proc/self/stat.
int thread_count() {
  std::FILE* file = std::fopen("/proc/self/stat", "r");
  if (file == nullptr) return 0;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = '\0';
  // Field 20 counts threads; the command name (field 2) ends with the last ")".
  const char* at = std::strrchr(text, ')');
  for (int field = 2; at != nullptr && field < 20; ++field) at = std::strchr(at + 1, ' ');
  return at == nullptr ? 0 : std::atoi(at + 1);
}

// Waits until the refresh threads an input started have ended, so that the
// leak check libFuzzer runs after each input does not take the state of a
// thread that is just starting or ending for lost memory.
void wait_for_background_threads(int expected) {
  for (int i = 0; i < 2000 && thread_count() > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string_view header_value(std::string_view head, std::string_view name) {
  std::size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    const std::size_t start = pos + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && ascii::iequals(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return value;
    }
    pos = end;
  }
  return {};
}

// Walks the answers one by one. A response with a length whose body is not
// there (the next response or the end follows at once) answered a HEAD.
void check_answers(std::string_view output) {
  while (!output.empty()) {
    FUZZ_CHECK(output.starts_with("HTTP/1.1 ") && output.size() >= 12);
    const std::size_t head_end = output.find("\r\n\r\n");
    FUZZ_CHECK(head_end != std::string_view::npos);
    const std::string_view head = output.substr(0, head_end + 2);
    output.remove_prefix(head_end + 4);
    if (head.substr(9, 3) == "100") continue;
    const std::string_view length_text = header_value(head, "Content-Length");
    FUZZ_CHECK(!length_text.empty());
    std::size_t length = 0;
    for (char c : length_text) {
      FUZZ_CHECK(c >= '0' && c <= '9');
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (output.empty() || output.starts_with("HTTP/1.1 ")) continue;
    FUZZ_CHECK(output.size() >= length);
    const std::string_view body = output.substr(0, length);
    output.remove_prefix(length);
    if (header_value(head, "Content-Type").starts_with("application/json")) {
      boost::system::error_code ec;
      (void)boost::json::parse(body, ec);
      FUZZ_CHECK(!ec);
    }
  }
}

}  // namespace
}  // namespace quarrowind::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::signal(SIGPIPE, SIG_IGN);
  quarrowind::fuzz::server_under_test();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarrowind;
  using namespace quarrowind::fuzz;
  ServerUnderTest& under_test = server_under_test();
  const int threads_before = thread_count();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  const std::string_view input = as_text(data, size);
  std::string output;
  std::thread client([&] { output = talk(fds[1], input); });
  {
    tcp::socket socket(under_test.io);
    socket.assign(tcp::v4(), fds[0]);
    HttpConnection connection(std::move(socket), HttpConnection::DEFAULT_IDLE_TIMEOUT);
    serve_http_connection(*under_test.server, connection);
  }  // closes the server's end, so the client reads to the end
  client.join();
  ::close(fds[1]);
  check_answers(output);
  wait_for_background_threads(threads_before);
  // An import replaces the feeds; put the known ones back for later inputs.
  if (input.find("import") != std::string_view::npos) fill_store(*under_test.store);
  return 0;
}
