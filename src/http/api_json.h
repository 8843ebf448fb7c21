// The JSON answers of the API routes made from the store's records: the
// overview, a page of the article list and one article. The only place
// where these records become JSON; keys appear in the order the client
// has always seen. Pure functions, safe from any thread.
#pragma once

#include <boost/json/object.hpp>

#include "store/reading_records.h"

namespace quarrowind {

boost::json::object to_json(const Overview& overview);
boost::json::object to_json(const ArticleList& list);
boost::json::object to_json(const Article& article);

}  // namespace quarrowind
