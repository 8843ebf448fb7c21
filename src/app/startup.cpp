/*
 * Turns the parsed command line into a running server and an exit status. The serving step ends
 * earlier copies before it opens the store, then builds the refresh manager on that store and the
 * server on both. The instance record is written once the server can tell its port and token, and
 * cleared after the serving loop ends. A signal reaches that loop only through one shared atomic
 * flag.
 */
#include "app/startup.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <system_error>

#include "app/browser.h"
#include "app/command_line.h"
#include "app/instance_record.h"
#include "app/open_file_limit.h"
#include "app/opml_discovery_step.h"
#include "app/replace_running.h"
#include "base/errors.h"
#include "base/messages.h"
#include "fetch/fetch_article_text.h"
#include "fetch/fetch_feed.h"
#include "http/server.h"
#include "refresh/refresh_manager.h"
#include "store/store.h"

namespace quarrowind {
namespace {

std::atomic<bool> g_stop{false};


// Does nothing but set the flag, because a signal handler may interrupt code that holds a lock or
// is allocating.
void request_stop(int) { g_stop.store(true); }

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void print_line(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The data directory made absolute, "~" expanded, links resolved as far as
// the path exists.
std::filesystem::path resolve_data_dir(const std::filesystem::path& configured) {
  std::filesystem::path path = expand_user(configured.string());
  return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

// The umask is set before the store and the record are written, so files created from then on
// carry no group or other permissions.
int serve(const Options& options) {
  const std::filesystem::path data_dir = resolve_data_dir(options.data_dir);
  ::umask(077);
  raise_open_file_limit();
  if (options.replace_running) replace_running_instances(data_dir, print_line);

  auto store = std::make_shared<Store>(data_dir / "quarrowind.db");
  auto refresher =
      std::make_shared<RefreshManager>(store, [](const FeedRow& feed) { return fetch_feed(feed); });
  if (options.discover_opml) {
    import_discovered_opml(
        *store, startup_opml_sources(), [&](const std::vector<std::int64_t>& ids) { refresher->start(ids); },
        print_line);
  }

  // Declared outside the try so it outlives it; exceptions other than the two caught here travel
  // on to run_program, which prints their reason.
  std::shared_ptr<QuarrowindServer> server;
  try {
    server = std::make_shared<QuarrowindServer>(options.host, options.port, store, refresher,
                                                [](const std::string& url) { return fetch_article_text(url); });
  } catch (const InputError&) {
    server.reset();
  } catch (const std::system_error&) {
    server.reset();
  }
  if (!server) {
    std::fprintf(stderr, "%s\n", messages::PROGRAM_INCOMPLETE);
    return 1;
  }

  const std::string shown_host = options.host == "0.0.0.0" ? "127.0.0.1" : options.host;
  const std::string url = "http://" + shown_host + ":" + std::to_string(server->port());
  write_instance_record(data_dir, server->port(), server->instance_token());

  print_line(messages::RUNNING_AT + url);
  print_line(messages::STOP_WITH_CTRL_C);
  if (options.open) open_browser_later(url);
  install_stop_handlers();

  server->serve_until(g_stop);

  clear_instance_record(data_dir, server->instance_token());
  server->close();
  return 0;
}

}  // namespace

int run_program(const std::vector<std::string>& args) {
  const CommandLine command_line = parse_command_line(args, bundle_defaults());
  if (const auto* help = std::get_if<HelpRequested>(&command_line)) {
    std::fputs(help->text.c_str(), stdout);
    return 0;
  }
  if (const auto* usage = std::get_if<UsageError>(&command_line)) {
    std::fputs(usage->text.c_str(), stderr);
    return 2;
  }
  const Options& options = std::get<Options>(command_line);
  // Checked before serving, so a bad port ends the program before any running copy is signalled: 0
  // and 65535 pass, -1 and 65536 do not.
  if (options.port < 0 || options.port > 65535) {
    std::fprintf(stderr, "%s\n", messages::PORT_OUT_OF_RANGE);
    return 1;
  }
  try {
    return serve(options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s%s\n", messages::START_FAILED_BEFORE_REASON, failure.what());
    return 1;
  }
}

}  // namespace quarrowind
