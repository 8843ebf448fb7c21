// The page request: fetches an article's web page once, under the address
// guard, and returns its main text. Stateless; runs on HTTP connection
// threads, possibly beside a refresh, each call with its own connection.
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
