// Every error kind of the program, in one place. The first three cross the
// program's boundaries and carry one German sentence that can be shown to
// the user unchanged; it never quotes the input. The others are failures of
// one layer that its caller maps (the HTTP layer's error tables, the
// refresh's sentences, the fetch layer's transport sentences); system errors
// are std::system_error. The sentences come from base/messages.h. Plain
// exception values: thrown on one thread, caught on the same one.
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

// Any failure reported by the database engine.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(int result_code, const std::string& message) : std::runtime_error(message), code(result_code) {}
  int code;  // the engine's result code
};

// A JSON document nested deeper than the feed reader follows. Deliberately
// not an InputError: the document fails as a whole and callers report their
// general sentence for it.
class FeedLimitError : public std::length_error {
 public:
  FeedLimitError() : std::length_error(messages::FEED_OVER_READER_LIMIT) {}
};

// Text that is not well-formed UTF-8 (for example a lone surrogate carried
// over from a JSON escape) and so has no plain-text form. Deliberately not an
// InputError: callers treat it as an unexpected failure of the whole document.
class InvalidTextError : public std::invalid_argument {
 public:
  InvalidTextError() : std::invalid_argument(messages::TEXT_NOT_UTF8) {}
};

// A transport failure of one outgoing request, sorted the way the callers
// report it. The text is libcurl's generic description, never the address.
class TransferError : public std::runtime_error {
 public:
  enum class Kind {
    timeout,      // a single blocking step took longer than the time-out
    unreachable,  // no connection, TLS handshake or certificate check failed
    other,        // anything after the request was sent
  };
  TransferError(Kind sorted_as, const std::string& what) : std::runtime_error(what), kind(sorted_as) {}
  Kind kind;
};

// A request the HTTP layer refuses itself with `status`; the connection
// closes after the refusal.
class LayerRefusal : public std::runtime_error {
 public:
  explicit LayerRefusal(int refused_with) : std::runtime_error("request refused"), status(refused_with) {}
  int status;
};

// The peer sent nothing for the idle time-out while a request or its body was
// awaited; the connection closes without a response.
class ReadTimedOut : public std::runtime_error {
 public:
  ReadTimedOut() : std::runtime_error("read timed out") {}
};

}  // namespace quarrowind
