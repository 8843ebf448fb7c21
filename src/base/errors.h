// The error kinds that cross the program's boundaries. Each carries one German
// sentence that can be shown to the user unchanged; it never quotes the input.
// Database errors live with the store; system errors are std::system_error.
// The sentences come from base/messages.h. Plain exception values: thrown on
// one thread, caught on the same one.
#pragma once

#include <stdexcept>
#include <string>

#include "base/messages.h"

namespace quarrowind {

// Bad input: an OPML file, a feed document, a request.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed remote fetch.
class FetchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A requested article that does not exist.
class NotFoundError : public std::runtime_error {
 public:
  NotFoundError() : std::runtime_error(messages::ARTICLE_NOT_FOUND) {}
};

}  // namespace quarrowind
