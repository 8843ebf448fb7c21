// The JSON answers of the API routes made from the store's records: the
// overview, a page of the article list and one article. The only place
// where these records become JSON; keys appear in the order the client
// has always seen. Every value of an answer is made in `storage` (an arena
// of the request, so that an overview of thousands of feeds is not
// thousands of allocations). Pure functions, safe from any thread.
#pragma once

#include <boost/json/object.hpp>

#include "store/reading_records.h"

namespace quarrowind {

boost::json::object to_json(const Overview& overview, const boost::json::storage_ptr& storage = {});
boost::json::object to_json(const ArticleList& list, const boost::json::storage_ptr& storage = {});
boost::json::object to_json(const Article& article, const boost::json::storage_ptr& storage = {});

}  // namespace quarrowind
