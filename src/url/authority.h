// Authority: the "user:password@host:port" part of a URL split as written,
// the one authority splitter of the program. Nothing is decoded, folded or
// checked: each consumer applies its own rules on top. The record's views
// point into the text it was split from, which the caller owns and keeps
// alive; pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarrowind {

struct Authority {
  // The user information: the text before the last "@", when there is one.
  // The user name ends at its first ":", the password is the rest (empty
  // text when there is no ":").
  bool has_user_info = false;
  std::string_view user;
  std::string_view password;

  // A host in square brackets is the text after the first "[" up to the
  // next "]" (or the end), brackets removed; text before the "[" is ignored.
  // Any other host is the text before the first ":".
  std::string_view host;
  bool bracketed = false;

  // The text after the port's ":" (after the first ":" following the "]" of
  // a bracketed host), possibly empty; nothing when no ":" follows the host.
  std::optional<std::string_view> port;
};

// Splits `text`, which starts with an authority that ends at the first "/",
// "?" or "#". Nothing when the authority holds a "[" but no "]" or a "]"
// but no "[" (anywhere, user information included).
std::optional<Authority> split_authority(std::string_view text);

// The host of `text`'s authority as hosts are compared: ASCII letters in
// lower case, trailing dots removed; nothing when the brackets are unbalanced.
std::optional<std::string> authority_host(std::string_view text);

}  // namespace quarrowind
