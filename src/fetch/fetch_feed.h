// The feed request: one conditional GET of a subscribed feed document under
// the address guard, turned into a fetch result. Stateless; called from the
// refresh workers at the same time, each call with its own connection.
#pragma once

#include "base/records.h"
#include "fetch/fetch_options.h"

namespace quarrowind {

// Fetches and parses the feed of `feed` (its id, url, etag and
// last_modified are used). Returns the result of a modified answer, or one
// with only feed_id and not_modified for a 304. Throws FetchError with a
// German sentence for the failures the user is told about; other failures
// (a connection broken after the request, a malformed answer, a document
// beyond the parser's limits) leave as other exceptions.
FetchResult fetch_feed(const FeedRow& feed);
FetchResult fetch_feed(const FeedRow& feed, const FetchOptions& options);

}  // namespace quarrowind
