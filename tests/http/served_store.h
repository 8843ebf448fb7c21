// A store on a temporary folder behind an in-process server on a port of the
// system's choice, with the feed and page fetchers a test gives it, serving
// on a thread of its own from construction to destruction. The UI assets are
// three tiny files. Owned by one test; the fetchers run on the refresh's and
// the connections' threads.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/server.h"
#include "testing/temp_dir.h"

namespace quarrowind::testing {

class ServedStore {
 public:
  ServedStore(FeedFetcher fetch_feed, ArticleTextFetcher fetch_page,
              std::chrono::milliseconds idle_timeout = HttpConnection::DEFAULT_IDLE_TIMEOUT);
  // Stops serving, closes the server and waits until no refresh runs.
  ~ServedStore();
  ServedStore(const ServedStore&) = delete;
  ServedStore& operator=(const ServedStore&) = delete;

  // One request on a fresh connection, with a Content-Length for `body`; the
  // whole response (the head alone for HEAD).
  std::string request(const std::string& method, const std::string& target, const std::string& body = "",
                      const std::string& headers = "Host: 127.0.0.1\r\n") const;

  TempDir folder;
  std::shared_ptr<Store> store;
  std::shared_ptr<RefreshManager> refresher;
  std::shared_ptr<QuarrowindServer> server;

 private:
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

}  // namespace quarrowind::testing
