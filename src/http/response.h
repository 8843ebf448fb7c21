// The response head every handler sends: status line, Server, Date,
// Content-Type, Content-Length and the six protective headers, in that order;
// and the shorter head of a refusal by the HTTP layer itself, which closes
// the connection. Pure functions of their arguments and the clock, safe from
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace quarrowind {

// `api` selects Cache-Control "no-store" (JSON) instead of "no-cache" (UI files).
std::string response_head(int status, std::string_view content_type, std::size_t content_length, bool api);

// The head of a response produced by the HTTP layer itself for a request it
// refuses; it announces that the connection closes.
std::string layer_refusal(int status);

// The current time in the HTTP date format, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date();

}  // namespace quarrowind
