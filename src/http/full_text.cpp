// On-demand full text for articles whose feed delivered only a teaser.
#include "base/constants.h"
#include "base/errors.h"
#include "base/text.h"
#include "base/unicode.h"
#include "http/server.h"

namespace quarrowind {

boost::json::object QuarrowindServer::article_for_reading(std::int64_t article_id) {
  boost::json::object article = store_->article(article_id);
  const std::string current = strip_known_boilerplate(article["content"].as_string());
  const std::string link(article["link"].as_string());
  // Length is measured after known boilerplate is stripped, so that padding does not make a teaser
  // look complete.
  if (unicode::length(current) >= MIN_ARTICLE_CONTENT_CHARS || link.empty()) return article;
  {
    std::lock_guard guard(article_fetch_lock_);
    // The id is recorded before the fetch, so a second request gets the stored article at once,
    // also while the first is still fetching or after it failed. The lock ends with this block and
    // is not held during the fetch.
    if (!article_fetch_attempts_.insert(article_id).second) return article;
  }
  std::string extracted;
  try {
    extracted = fetch_article_text_(link);
  } catch (const FetchError&) {
    return article;
  }
  if (unicode::length(extracted) > unicode::length(current)) {
    store_->save_article_content(article_id, extracted);
    article["content"] = extracted;
  }
  return article;
}

}  // namespace quarrowind
