// The plain records that travel between subsystems: subscriptions from OPML
// to the store, parsed feeds from the feed parser to the store, fetch results
// from the fetcher to the store, and refresh progress to the API. Plain values
// owned by whoever holds them; they move or copy between threads, never shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarrowind {

// One subscribed feed as read from OPML; `url` is its identity.
struct Subscription {
  std::string url;                   // absolute http or https address
  std::string title;                 // never empty
  std::string site_url;              // may be empty
  std::vector<std::string> folders;  // folder paths joined with " / ", first-seen order, no duplicates

  bool operator==(const Subscription&) const = default;
};

// One article of a parsed feed.
struct ArticleItem {
  std::string key;        // 64 lowercase hex digits: SHA-256 of feed address, LF, item identity
  std::string title;      // never empty
  std::string link;       // may be empty
  std::string published;  // UTC timestamp text or empty
  std::string content;    // plain text

  bool operator==(const ArticleItem&) const = default;
};

struct ParsedFeed {
  std::string title;     // never empty
  std::string site_url;  // may be empty
  std::vector<ArticleItem> items;

  bool operator==(const ParsedFeed&) const = default;
};

// One stored feed with all columns of the feeds table.
struct FeedRow {
  std::int64_t id = 0;
  std::string url;
  std::string title;
  std::string site_url;
  std::string etag;
  std::string last_modified;
  std::string last_checked;
  std::string error;
};

// The outcome of one successful feed fetch. When `not_modified` is true
// (HTTP 304) only `feed_id` is meaningful.
struct FetchResult {
  std::int64_t feed_id = 0;
  bool not_modified = false;
  std::string etag;           // cleaned to at most 400 bytes
  std::string last_modified;  // cleaned to at most 400 bytes
  ParsedFeed parsed;
};

// Progress of the background refresh, as reported by the overview.
struct RefreshSnapshot {
  bool running = false;
  std::int64_t total = 0;
  std::int64_t done = 0;
  std::int64_t failed = 0;
  std::string last_started;   // UTC timestamp text or empty
  std::string last_finished;  // UTC timestamp text or empty
};

}  // namespace quarrowind
