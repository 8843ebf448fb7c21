// The plain records the store answers readers with: the overview beside the
// article list, a page of the article list, one article with its text, and
// the change of one article's marks. Values only, built by the store from
// one snapshot each and handed to the HTTP layer, which alone turns them
// into JSON; safe to copy and move between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/records.h"

namespace quarrowind {

// One entry of the article list.
struct ArticleSummary {
  std::int64_t id = 0;
  std::string title;
  std::int64_t feed_id = 0;
  std::string feed_title;
  std::string published;  // UTC timestamp text or empty
  bool read = false;
  bool starred = false;

  bool operator==(const ArticleSummary&) const = default;
};

// One article with its link and text.
struct Article {
  ArticleSummary summary;
  std::string link;     // may be empty
  std::string content;  // plain text

  bool operator==(const Article&) const = default;
};

// At most the asked number of matching articles, newest first, and the
// number of all matching ones.
struct ArticleList {
  std::vector<ArticleSummary> items;
  std::int64_t total = 0;

  bool operator==(const ArticleList&) const = default;
};

// The marks to set on one article; an absent mark stays as it is.
struct ArticleChange {
  std::optional<bool> read;
  std::optional<bool> starred;

  bool operator==(const ArticleChange&) const = default;
};

struct ArticleCounts {
  std::int64_t total = 0;
  std::int64_t unread = 0;

  bool operator==(const ArticleCounts&) const = default;
};

struct FolderOverview {
  std::int64_t id = 0;
  std::string name;
  ArticleCounts counts;  // sums over the folder's feeds

  bool operator==(const FolderOverview&) const = default;
};

struct FeedOverview {
  std::int64_t id = 0;
  std::string title;
  std::vector<std::int64_t> folder_ids;  // ascending
  ArticleCounts counts;
  std::string error;  // the last fetch failure; empty after a success

  bool operator==(const FeedOverview&) const = default;
};

// Folders and feeds (each ordered by name, ASCII letters without case, then
// id), counts over all articles, refresh progress and the last check.
struct Overview {
  std::vector<FolderOverview> folders;
  std::vector<FeedOverview> feeds;
  std::int64_t all = 0;
  std::int64_t unread = 0;
  std::int64_t starred = 0;
  RefreshSnapshot refresh;
  std::optional<std::string> last_refresh;  // the latest check of any feed; none before the first
};

}  // namespace quarrowind
