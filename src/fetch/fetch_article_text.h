// The page request: one GET of an article's web page under the address
// guard (redirects included), turned into its main text. Whether a page is
// fetched at all is the full-text reader's choice (reader/full_text_reader.h).
// Stateless; runs on HTTP connection threads, possibly beside a refresh,
// each call with connections of its own.
#pragma once

#include <string>
#include <string_view>

#include "fetch/fetch_options.h"

namespace quarrowind {

// The main text of the page at `url`, empty when the page has none. Throws
// FetchError for every failure of the page itself: a refused address, any
// transport failure (also a connection broken after the request or a
// malformed answer), an HTTP error status, a body that is not HTML, too
// large or damaged.
std::string fetch_article_text(std::string_view url);
std::string fetch_article_text(std::string_view url, const FetchOptions& options);

}  // namespace quarrowind
