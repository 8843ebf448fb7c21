// Bounded answers: the body collector that stops one byte beyond the size
// limit, and the step that refuses oversized bodies and un-gzips them with
// the same bound. Stateless functions; a BoundedBody belongs to one request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/constants.h"

namespace quarrowind {

// Collects a response body up to `READ_LIMIT` bytes, one more than any
// accepted body, so that an oversized or endless body is noticed without
// being read further. Owned by one request on one thread.
class BoundedBody {
 public:
  static constexpr std::size_t READ_LIMIT = MAX_FEED_BYTES + 1;

  // Keeps as much of `bytes` as fits; false once the limit is reached, after
  // which the caller stops reading.
  bool append(std::string_view bytes);
  bool full() const { return bytes_.size() >= READ_LIMIT; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// The body as the program accepts it: refuses more than MAX_FEED_BYTES,
// un-gzips when `content_encoding` is exactly "gzip" (any case) and refuses
// damaged streams and more than MAX_FEED_BYTES of output. Throws FetchError.
std::string read_response(std::string_view content_encoding, std::string raw_body);

// A gzip stream (one or more members, zero bytes after a member ignored)
// unpacked to at most `limit` bytes; throws FetchError when damaged, returns
// limit + 1 bytes when the output goes beyond the limit.
std::string gunzip_bounded(std::string_view compressed, std::size_t limit);

}  // namespace quarrowind
