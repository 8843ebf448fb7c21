// Reading the typed input of the API routes from a request: the article
// filter (from the query string of the list or the JSON body of "mark all
// read") and the change of one article's marks. Every invalid value raises
// InputError with the sentence the client shows, before the store is asked.
// Pure functions, safe from any thread.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>

#include "base/whole_number.h"
#include "http/request_target.h"
#include "store/article_filter.h"
#include "store/reading_records.h"

namespace quarrowind {

// Reads a JSON value as a whole number: an integer as it is, true as 1 and
// false as 0, a finite number with a fraction cut toward zero, a text by the
// whole-number text rule. Nothing for every other value.
std::optional<WholeNumber> whole_number_from_json(const boost::json::value& value);

// Reads the keys mode, feed, folder and q (in that order; the first invalid
// one decides the InputError). Other keys are ignored. A feed or folder
// number beyond the 64-bit ids is valid and selects nothing.
ArticleFilter article_filter_from_json(const boost::json::object& filter);

// The same filter from a query string: each key's last value, read as a
// JSON text by article_filter_from_json().
ArticleFilter article_filter_from_query(const Query& query);

// The marks `read` and `starred`, each a JSON boolean when present (checked
// in that order); at least one must be given. Other keys are ignored.
ArticleChange article_change_from_json(const boost::json::object& change);

}  // namespace quarrowind
