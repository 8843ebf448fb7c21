/*
 * Builds the store, the refresher and the server in that order, since each needs the one before,
 * and then serves on a thread until the destructor sets stop_.
 */
#include "served_store.h"

#include "testing/program.h"

namespace quarrowind::testing {

ServedStore::ServedStore(FeedFetcher fetch_feed, ArticleTextFetcher fetch_page,
                         std::chrono::milliseconds idle_timeout) {
  write_file(folder / "index.html", "<p>");
  write_file(folder / "app.css", "p{}");
  write_file(folder / "app.js", "1");
  store = std::make_shared<Store>(folder / "data" / "quarrowind.db");
  refresher = std::make_shared<RefreshManager>(store, std::move(fetch_feed));
  server = std::make_shared<QuarrowindServer>("127.0.0.1", 0, store, refresher, std::move(fetch_page), folder.path());
  server->set_idle_timeout(idle_timeout);
  serving_ = std::thread([this] { server->serve_until(stop_); });
}

// The thread is joined before the server is closed under it. The refresh comes last, as its
// fetchers may still use the test's state.
ServedStore::~ServedStore() {
  stop_ = true;
  serving_.join();
  server->close();
  refresher->wait_until_idle();
}

std::string ServedStore::request(const std::string& method, const std::string& target, const std::string& body,
                                 const std::string& headers) const {
  RawClient client(server->port());
  // The caller's headers must end in CRLF, because Content-Length follows directly.
  client.send(make_request(method, target, headers + "Content-Length: " + std::to_string(body.size()) + "\r\n", body));
  return client.read_response(method == "HEAD");
}

}  // namespace quarrowind::testing
