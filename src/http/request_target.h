// Splitting a request target into its path and decoded query values.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarrowind {

// Query key -> its values in request order.
using Query = std::unordered_map<std::string, std::vector<std::string>>;

struct RequestTarget {
  std::string path;  // not percent-decoded
  Query query;
};

// Splits the target as a URL: the path component (also of an absolute-form
// target), the query after the first "?" without the fragment.
RequestTarget split_request_target(std::string_view target);

// Pairs separated by "&"; "+" is a blank; keys and values percent-decoded as
// UTF-8 with invalid sequences replaced by U+FFFD; empty pairs ignored.
Query parse_query(std::string_view query);

// The last value of key, or fallback when the key does not occur.
std::string single(const Query& query, const std::string& key, std::string_view fallback);

}  // namespace quarrowind
