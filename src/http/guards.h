// The two request guards that keep the server local: the Host header must
// name a loopback host (or the bind host), and a changing request's Origin,
// when present, must be an http(s) origin on such a host and on the port the
// server listens on, so that pages of other local servers cannot post.
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarrowind {

// The bind host as the guards compare it: brackets stripped, lower-cased.
std::string allowed_host_of(std::string_view bind_host);

bool is_allowed_host(std::string_view host, std::string_view allowed_host);

// `host_header` is the first Host value, or nothing when absent.
bool valid_host(std::optional<std::string_view> host_header, std::string_view allowed_host);

// `origin_header` is the first Origin value, or nothing when absent. The
// origin's port is its written one or its scheme's default (80, 443).
bool valid_origin(std::optional<std::string_view> origin_header, std::string_view allowed_host, int listening_port);

}  // namespace quarrowind
