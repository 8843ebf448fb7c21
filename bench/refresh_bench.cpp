// refresh_bench [--feeds N] [--items M] [--stalled K] [--conditional-percent P] [--no-stall-case]
//               [--breakdown] [--hold-connection] [--workers W]
//
// Speed and memory of a whole refresh run: a RefreshManager over a real
// store on disk (WAL, fsync on every commit) fetches N feeds with the real
// feed request (fetch_feed) from a local HTTP server on the loopback
// address. Every feed is RSS 2.0 with M items of about 2 KB of escaped HTML.
// Half of the feeds send ETag and Last-Modified; only P percent of all feeds
// honour the conditions with a 304, the others answer 200 with the same
// document again, as most servers do.
//
// Three runs are measured: into an empty store, again into the full store
// (items unchanged), and into a fresh store where K feeds among the N stall
// for 8 s before answering, to show that the others are stored meanwhile.
// The server runs in a child process, so the peak memory reported (VmHWM,
// reset before each run) is that of the refreshing process alone.
//
// --breakdown times fetching and storing one after the other on a single
// thread instead; --hold-connection keeps one extra database connection open
// during the runs (see hold_connection below).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/constants.h"
#include "fetch/fetch_feed.h"
#include "local_hosts.h"
#include "refresh/refresh_manager.h"
#include "store/store.h"
#include "test_server.h"

namespace {

using namespace quarrowind;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Settings {
  int feeds = 1000;
  int items = 50;
  int stalled = 10;
  int conditional_percent = 10;
  bool stall_case = true;
  bool breakdown = false;
  bool hold_connection = false;
  int workers = FETCH_WORKERS;
};

// ---- the feed documents ----------------------------------------------------

// About 2 KB of article HTML, escaped as it stands in an RSS description.
std::string escaped_article(int feed, int item) {
  const std::string n = std::to_string(feed) + "-" + std::to_string(item);
  return "&lt;p&gt;Die Stadtwerke haben am Montag &lt;a href=&quot;https://example.org/news/" + n +
         "?a=1&amp;amp;b=2&quot;&gt;neue Pl&amp;auml;ne&lt;/a&gt; f&#252;r den Ausbau des Netzes "
         "vorgestellt. Nach Angaben der Gesch&amp;auml;ftsf&amp;uuml;hrung sollen bis 2030 rund "
         "&lt;b&gt;120&amp;nbsp;Millionen Euro&lt;/b&gt; investiert werden.&lt;/p&gt;\n"
         "&lt;p&gt;Kritiker bem&amp;auml;ngeln, dass die Finanzierung noch nicht gesichert sei. "
         "&lt;em&gt;&amp;bdquo;Wir brauchen Klarheit&amp;ldquo;&lt;/em&gt;, sagte eine Sprecherin "
         "des Verbands. Die Entscheidung f&#228;llt im Herbst.&lt;/p&gt;\n"
         "&lt;ul&gt;&lt;li&gt;Erste Phase: Innenstadt&lt;/li&gt;&lt;li&gt;Zweite Phase: "
         "Au&amp;szlig;enbezirke&lt;/li&gt;&lt;/ul&gt;\n"
         "&lt;p&gt;&lt;img src=&quot;https://example.org/img/" + n +
         ".jpg&quot; alt=&quot;Baustelle&quot;&gt;&lt;br&gt;Weitere Informationen folgen in den "
         "kommenden Wochen; die Sitzung des Rates ist &amp;ouml;ffentlich.&lt;/p&gt;\n"
         "&lt;p&gt;Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
         "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.&lt;/p&gt;\n"
         "&lt;p&gt;Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu "
         "fugiat nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui "
         "officia deserunt mollit anim id est laborum. Artikel " + n + ".&lt;/p&gt;\n"
         "&lt;blockquote&gt;&lt;p&gt;&amp;bdquo;Das Netz ist das R&amp;uuml;ckgrat der Stadt&amp;ldquo;, "
         "hei&amp;szlig;t es im Bericht.&lt;/p&gt;&lt;/blockquote&gt;\n"
         "&lt;p&gt;Sed ut perspiciatis unde omnis iste natus error sit voluptatem accusantium "
         "doloremque laudantium, totam rem aperiam, eaque ipsa quae ab illo inventore veritatis.&lt;/p&gt;\n";
}

std::string rss_document(int feed, int items) {
  const std::string f = std::to_string(feed);
  std::string d =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n"
      "<title>Stadtnachrichten " + f + "</title>\n<link>https://example.org/" + f +
      "/</link>\n<description>Neuigkeiten aus der Stadt</description>\n";
  for (int i = 0; i < items; ++i) {
    const std::string n = f + "-" + std::to_string(i);
    const int day = 1 + (feed + i) % 28;
    d += "<item>\n<title>Neue Pl&#228;ne f&#252;r das Netz, Teil " + n + "</title>\n<link>https://example.org/news/" +
         n + "</link>\n<guid isPermaLink=\"false\">urn:example:news:" + n + "</guid>\n<pubDate>" +
         "Tue, " + std::to_string(day) + " Jun 2024 11:" + std::to_string(10 + i % 50) +
         ":00 +0200</pubDate>\n<dc:creator>Redaktion</dc:creator>\n<description>" + escaped_article(feed, i) +
         "</description>\n</item>\n";
  }
  return d + "</channel>\n</rss>\n";
}

// Half of the feeds send validators; of those, the share given in percent
// honours them with a 304.
bool sends_validators(int feed) { return feed % 2 == 0; }
bool answers_not_modified(const Settings& settings, int feed) {
  return sends_validators(feed) && feed % 100 < 2 * settings.conditional_percent;
}

// ---- the server process ----------------------------------------------------

// Serves /feed/<n> at once and /stall/<n> after 8 s until the parent
// closes `control`; runs in the child process.
void run_feed_server(const Settings& settings, int port_out, int control) {
  testing::TestServer server([&settings](testing::TestConnection& connection) {
    const std::string& target = connection.request().target;
    const bool stall = target.rfind("/stall/", 0) == 0;
    const int feed = std::atoi(target.c_str() + target.rfind('/') + 1);
    if (stall) std::this_thread::sleep_for(8s);
    const std::string etag = "\"feed-" + std::to_string(feed) + "-v1\"";
    const std::string modified = "Tue, 04 Jun 2024 09:30:00 GMT";
    if (answers_not_modified(settings, feed) && connection.request().header("If-None-Match") == etag) {
      connection.send(testing::http_answer(304, {{"ETag", etag}}, ""));
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/rss+xml; charset=utf-8"}};
    if (sends_validators(feed)) {
      headers.emplace_back("ETag", etag);
      headers.emplace_back("Last-Modified", modified);
    }
    connection.send(testing::http_answer(200, headers, rss_document(feed, settings.items)));
  });
  const unsigned port = server.port();
  if (write(port_out, &port, sizeof port) != sizeof port) _exit(1);
  char byte;
  while (read(control, &byte, 1) > 0) {
  }
}  // the server joins its connection threads here

[[noreturn]] void serve_feeds(const Settings& settings, int port_out, int control) {
  run_feed_server(settings, port_out, control);
  _exit(0);
}

struct ServerProcess {
  pid_t pid = -1;
  int control = -1;
  unsigned port = 0;

  explicit ServerProcess(const Settings& settings) {
    int port_pipe[2], control_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(control_pipe) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      close(port_pipe[0]);
      close(control_pipe[1]);
      serve_feeds(settings, port_pipe[1], control_pipe[0]);
    }
    close(port_pipe[1]);
    close(control_pipe[0]);
    control = control_pipe[1];
    if (read(port_pipe[0], &port, sizeof port) != sizeof port) throw std::runtime_error("server did not start");
    close(port_pipe[0]);
  }
  ~ServerProcess() {
    close(control);
    waitpid(pid, nullptr, 0);
  }
};

// ---- measuring -------------------------------------------------------------

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::atol(line.c_str() + length + 1);
    }
  }
  return -1;
}

// Lets VmHWM start again from the current resident size.
void reset_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

std::int64_t count_articles(const Store& store) {
  return store.read([](Connection& connection) {
    Statement count = connection.prepare("SELECT count(*) FROM articles");
    count.step();
    return count.integer(0);
  });
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct RunFigures {
  double seconds = 0;
  RefreshSnapshot snapshot;
  long peak_kb = 0;
  // Largest sampled anonymous memory (heap, stacks) and file-backed memory
  // (the database file mapped into memory, the program's code) during the run.
  double cpu_seconds = 0;  // user and system time of this process
  long peak_anon_kb = 0;
  long peak_file_kb = 0;
  long rss_before_kb = 0;
  // Seconds from the start at which `done` first reached each count.
  std::vector<double> done_at;
};

RunFigures run_refresh(RefreshManager& manager) {
  RunFigures figures;
  figures.rss_before_kb = status_kb("VmRSS");
  reset_peak_memory();
  const double cpu_start = process_cpu_seconds();
  const Clock::time_point start = Clock::now();
  if (!manager.start()) throw std::runtime_error("refresh did not start");
  for (int poll = 0;; ++poll) {
    if (poll % 5 == 0) {
      figures.peak_anon_kb = std::max(figures.peak_anon_kb, status_kb("RssAnon"));
      figures.peak_file_kb = std::max(figures.peak_file_kb, status_kb("RssFile") + status_kb("RssShmem"));
    }
    const RefreshSnapshot snapshot = manager.snapshot();
    while (static_cast<std::int64_t>(figures.done_at.size()) < snapshot.done) figures.done_at.push_back(seconds_since(start));
    if (!snapshot.running) {
      figures.snapshot = snapshot;
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  figures.seconds = seconds_since(start);
  figures.cpu_seconds = process_cpu_seconds() - cpu_start;
  figures.peak_kb = status_kb("VmHWM");
  return figures;
}

std::string load_average() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void print_run(const char* name, const RunFigures& figures, std::int64_t items_handled, std::int64_t articles_new) {
  std::printf("%-22s %7.2f s (cpu %.2f s)  feeds %lld done, %lld failed  items %lld (%.0f/s)  new articles %lld (%.0f/s)\n",
              name, figures.seconds, figures.cpu_seconds, static_cast<long long>(figures.snapshot.done),
              static_cast<long long>(figures.snapshot.failed), static_cast<long long>(items_handled),
              items_handled / figures.seconds, static_cast<long long>(articles_new), articles_new / figures.seconds);
  std::printf("%-22s peak memory %.1f MB (resident before the run %.1f MB); sampled peaks: anonymous %.1f MB, "
              "file-backed %.1f MB\n",
              "", figures.peak_kb / 1024.0, figures.rss_before_kb / 1024.0, figures.peak_anon_kb / 1024.0,
              figures.peak_file_kb / 1024.0);
}

// A temporary folder on the disk the program would use, removed at the end.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quarrowind-refresh-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// A connection that has read once keeps the database file open for this
// process, so closing the store's own connections no longer checkpoints and
// deletes the write-ahead log each time (--hold-connection: what the store
// would gain if its connections did not checkpoint on close).
std::optional<Connection> hold_connection(const Store& store) {
  Connection connection = store.connect();
  Statement probe = connection.prepare("SELECT count(*) FROM feeds");
  probe.step();
  return connection;
}

std::shared_ptr<RefreshManager> make_manager(std::shared_ptr<Store> store, int workers) {
  FetchOptions options = testing::local_options({});
  return std::make_shared<RefreshManager>(
      std::move(store), [options](const FeedRow& row) { return fetch_feed(row, options); }, workers);
}

std::string feed_url(unsigned port, const char* kind, int n) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + kind + "/" + std::to_string(n);
}

void plain_runs(const Settings& settings, unsigned port) {
  TempFolder folder;
  auto store = std::make_shared<Store>(folder.path / "quarrowind.db");
  std::vector<Subscription> feeds;
  for (int i = 0; i < settings.feeds; ++i) {
    feeds.push_back({feed_url(port, "feed", i), "Feed " + std::to_string(i), "", {"Nachrichten"}});
  }
  store->import_subscriptions(feeds);
  auto manager = make_manager(store, settings.workers);
  const std::optional<Connection> held = settings.hold_connection ? hold_connection(*store) : std::nullopt;

  std::printf("load average before: %s\n", load_average().c_str());
  const RunFigures first = run_refresh(*manager);
  const std::int64_t after_first = count_articles(*store);
  print_run("refresh, empty store", first, after_first, after_first);

  std::printf("load average before: %s\n", load_average().c_str());
  const RunFigures second = run_refresh(*manager);
  const std::int64_t after_second = count_articles(*store);
  int modified_feeds = 0;
  for (int i = 0; i < settings.feeds; ++i) modified_feeds += !answers_not_modified(settings, i);
  print_run("refresh, full store", second, static_cast<std::int64_t>(modified_feeds) * settings.items,
            after_second - after_first);
  std::printf("%-22s (%d feeds answered 200 again, the rest 304)\n", "", modified_feeds);
  std::printf("load average after: %s\n", load_average().c_str());
}

// K feeds spread among the others stall for 8 s. Reports where their
// outcomes were stored among all outcomes (stored order from last_checked).
void stall_run(const Settings& settings, unsigned port) {
  TempFolder folder;
  auto store = std::make_shared<Store>(folder.path / "quarrowind.db");
  const int stride = settings.feeds / std::max(settings.stalled, 1);
  std::set<int> stalled;
  for (int k = 0; k < settings.stalled; ++k) stalled.insert(k * stride + stride / 2);
  std::vector<Subscription> feeds;
  for (int i = 0; i < settings.feeds; ++i) {
    feeds.push_back({feed_url(port, stalled.count(i) ? "stall" : "feed", i), "Feed " + std::to_string(i), "", {}});
  }
  const std::vector<std::int64_t> ids = store->import_subscriptions(feeds).feed_ids;
  auto manager = make_manager(store, settings.workers);
  const std::optional<Connection> held = settings.hold_connection ? hold_connection(*store) : std::nullopt;

  std::printf("load average before: %s\n", load_average().c_str());
  const RunFigures run = run_refresh(*manager);
  print_run("refresh with stalls", run, count_articles(*store), count_articles(*store));

  std::vector<FeedRow> rows = store->feed_rows();
  std::map<std::int64_t, int> row_position;
  for (int i = 0; i < static_cast<int>(ids.size()); ++i) row_position[ids[i]] = i;
  std::stable_sort(rows.begin(), rows.end(),
                   [](const FeedRow& a, const FeedRow& b) { return a.last_checked < b.last_checked; });
  int last_plain_stored = -1;
  for (int stored = 0; stored < static_cast<int>(rows.size()); ++stored) {
    if (!stalled.count(row_position[rows[stored].id])) last_plain_stored = stored;
  }
  std::printf("%-22s all %d other feeds stored after %.2f s; the run ended after %.2f s\n", "",
              settings.feeds - settings.stalled,
              last_plain_stored >= 0 && last_plain_stored < static_cast<int>(run.done_at.size())
                  ? run.done_at[static_cast<std::size_t>(last_plain_stored)]
                  : -1.0,
              run.seconds);
  for (int stored = 0; stored < static_cast<int>(rows.size()); ++stored) {
    const int position = row_position[rows[stored].id];
    if (!stalled.count(position)) continue;
    int later_rows_before = 0;
    for (int earlier = 0; earlier < stored; ++earlier) later_rows_before += row_position[rows[earlier].id] > position;
    std::printf("%-22s stalled feed at row %4d stored as outcome %4d after %.2f s (%d later rows stored before it): %s\n",
                "", position, stored + 1,
                stored < static_cast<int>(run.done_at.size()) ? run.done_at[static_cast<std::size_t>(stored)] : -1.0,
                later_rows_before, rows[stored].error.empty() ? "ok" : rows[stored].error.c_str());
  }
}

// The cost of each step on one thread, without the pool: fetching and
// parsing every feed, then storing the results into an empty store and
// once more into the full one. Uses thread CPU time beside wall time.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void breakdown(const Settings& settings, unsigned port) {
  const FetchOptions options = testing::local_options({});
  const int feeds = std::min(settings.feeds, 200);
  TempFolder folder;
  Store store(folder.path / "quarrowind.db");
  std::vector<Subscription> subscriptions;
  for (int i = 0; i < feeds; ++i) subscriptions.push_back({feed_url(port, "feed", i), "Feed", "", {}});
  const std::vector<std::int64_t> ids = store.import_subscriptions(subscriptions).feed_ids;

  std::vector<FetchResult> results;
  std::printf("breakdown over %d feeds, one thread:\n", feeds);
  Clock::time_point start = Clock::now();
  double cpu = thread_cpu_seconds();
  for (const FeedRow& row : store.feed_rows()) results.push_back(fetch_feed(row, options));
  std::printf("  fetch_feed           %6.1f ms per feed (cpu %.1f ms)\n", seconds_since(start) * 1000 / feeds,
              (thread_cpu_seconds() - cpu) * 1000 / feeds);
  const std::optional<Connection> held = settings.hold_connection ? hold_connection(store) : std::nullopt;
  for (int round = 0; round < 2; ++round) {
    start = Clock::now();
    cpu = thread_cpu_seconds();
    // Each call's wall time: the store's own checkpoint falls into every
    // few calls, so the mean and the median tell different things.
    std::vector<double> calls;
    for (const FetchResult& result : results) {
      const Clock::time_point call = Clock::now();
      store.save_fetch(result);
      calls.push_back(seconds_since(call) * 1000);
    }
    const double wall_ms = seconds_since(start) * 1000 / feeds;
    const double cpu_ms = (thread_cpu_seconds() - cpu) * 1000 / feeds;
    std::sort(calls.begin(), calls.end());
    std::printf("  save_fetch, %s %6.1f ms per feed (cpu %.1f ms); per call median %.2f ms, p99 %.2f ms\n",
                round == 0 ? "new    " : "unchanged", wall_ms, cpu_ms, calls[calls.size() / 2],
                calls[std::min(calls.size() - 1, calls.size() * 99 / 100)]);
  }
}

bool parse_settings(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&](int& out) {
      if (i + 1 >= argc) return false;
      out = std::atoi(argv[++i]);
      return true;
    };
    if (arg == "--feeds" ? !number(settings.feeds)
        : arg == "--items" ? !number(settings.items)
        : arg == "--stalled" ? !number(settings.stalled)
        : arg == "--conditional-percent" ? !number(settings.conditional_percent)
        : arg == "--no-stall-case" ? (settings.stall_case = false, false)
        : arg == "--breakdown" ? (settings.breakdown = true, false)
        : arg == "--hold-connection" ? (settings.hold_connection = true, false)
        : arg == "--workers" ? !number(settings.workers)
                                    : true) {
      return false;
    }
  }
  return settings.feeds > 0 && settings.items >= 0 && settings.stalled >= 0 && settings.stalled <= settings.feeds;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse_settings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: refresh_bench [--feeds N] [--items M] [--stalled K] [--conditional-percent P] "
                 "[--no-stall-case] [--breakdown] [--hold-connection] [--workers W]\n");
    return 2;
  }
  // The server process is forked before this process starts any thread.
  ServerProcess server(settings);
  std::printf("%d feeds of %d items (document %.0f KB), %u cores\n", settings.feeds, settings.items,
              rss_document(0, settings.items).size() / 1024.0, std::thread::hardware_concurrency());
  std::fflush(stdout);
  if (settings.breakdown) {
    breakdown(settings, server.port);
    return 0;
  }
  plain_runs(settings, server.port);
  std::fflush(stdout);
  if (settings.stall_case && settings.stalled > 0) stall_run(settings, server.port);
  return 0;
}
