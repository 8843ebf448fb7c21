/*
 * Runs the checks that need no network first and returns the stored article as soon as one of them
 * settles the matter.
 */
#include "reader/full_text_reader.h"

#include <utility>

#include "base/constants.h"
#include "base/errors.h"
#include "base/text.h"
#include "base/unicode.h"

namespace quarrowind {

FullTextReader::FullTextReader(std::shared_ptr<Store> store, ArticleTextFetcher fetch_article_text)
    : store_(std::move(store)), fetch_article_text_(std::move(fetch_article_text)) {}

Article FullTextReader::article_for_reading(std::int64_t article_id) {
  Article article = store_->article(article_id);
  const std::string current = strip_known_boilerplate(article.content);
  if (unicode::length(current) >= MIN_ARTICLE_CONTENT_CHARS || article.link.empty()) return article;
  // Comes last because it records the attempt, and before the fetch so that a second reader
  // meanwhile gets the stored text without waiting.
  if (!first_attempt(article_id)) return article;
  std::string extracted;
  try {
    extracted = fetch_article_text_(article.link);
  } catch (const FetchError&) {
    return article;
  }
  // An empty or equally long extraction leaves the store untouched.
  if (unicode::length(extracted) > unicode::length(current)) {
    store_->save_article_content(article_id, extracted);
    article.content = std::move(extracted);
  }
  return article;
}

bool FullTextReader::first_attempt(std::int64_t article_id) {
  MutexLock lock(attempts_lock_);
  // Test and insertion are one step under the lock, so exactly one thread gets true.
  return attempts_.insert(article_id).second;
}

}  // namespace quarrowind
