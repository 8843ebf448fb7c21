// The check that decides whether a text is a usable http or https address,
// without contacting anything. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace quarrowind {

// The trimmed value when it is an absolute http/https address with a host, no
// user name or password and, if written, a port in 1..65535; otherwise empty
// text. Nothing is normalised: the result is the trimmed input unchanged.
std::string simple_remote_url(std::string_view value);

// The host of an absolute URL as written: ASCII letters in lower case,
// without user information, port and the brackets of an IPv6 literal,
// percent-escapes kept. Empty when the text has no authority or its
// brackets are unbalanced (split_authority).
std::string url_host_name(std::string_view url);

}  // namespace quarrowind
