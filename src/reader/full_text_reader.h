// The on-demand full text: when an article is opened whose feed delivered
// only a teaser, its web page is fetched once per process and the longer
// main text kept in the store. Owned by the HTTP server (one instance, built
// with it) and called from every connection thread at once. The set of
// articles already tried is guarded by its own lock, which is never held
// during a fetch or a store call, so a slow page delays only its own reader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "base/mutex.h"
#include "store/reading_records.h"
#include "store/store.h"

namespace quarrowind {

// Fetches an article's web page and returns its main text (empty when none
// was found); FetchError for every failure of the page. Called from several
// threads at once.
using ArticleTextFetcher = std::function<std::string(const std::string& url)>;

class FullTextReader {
 public:
  FullTextReader(std::shared_ptr<Store> store, ArticleTextFetcher fetch_article_text);
  FullTextReader(const FullTextReader&) = delete;
  FullTextReader& operator=(const FullTextReader&) = delete;

  // The stored article, completed from its web page when its text (without
  // delivery notices) is shorter than MIN_ARTICLE_CONTENT_CHARS characters,
  // it has a link and its page was not tried before in this process. A
  // failed fetch answers the stored article and is not tried again; a
  // longer text is stored and answered. Throws NotFoundError, and
  // DatabaseError when the store fails. Safe from any thread.
  Article article_for_reading(std::int64_t article_id) QW_EXCLUDES(attempts_lock_);

 private:
  // Records the attempt; false when the article was tried before.
  bool first_attempt(std::int64_t article_id) QW_EXCLUDES(attempts_lock_);

  const std::shared_ptr<Store> store_;
  const ArticleTextFetcher fetch_article_text_;
  Mutex attempts_lock_;
  std::set<std::int64_t> attempts_ QW_GUARDED_BY(attempts_lock_);  // only grows
};

}  // namespace quarrowind
