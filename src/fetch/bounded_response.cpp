/*
 * Keeps a response within MAX_FEED_BYTES both as received and as unpacked. BoundedBody gathers raw
 * bytes while the transfer runs, and read_response then checks their size and passes gzip bodies
 * through gunzip_bounded. Both the collector and the unpacker go one byte past the limit, so a
 * result of limit + 1 bytes means "too large" and a body of exactly the limit is still accepted.
 */
#include "fetch/bounded_response.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "base/ascii.h"
#include "base/errors.h"
#include "base/messages.h"

namespace quarrowind {
namespace {


// A zlib inflate stream for gzip members only; ended on destruction.
class GzipInflater {
 public:
  GzipInflater() {
    // Adding 16 to the window bits makes zlib accept only a gzip header and check its trailer, so
    // bare deflate data fails.
    const int rc = inflateInit2(&stream_, 16 + MAX_WBITS);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw FetchError(messages::FEED_ANSWER_DAMAGED);
  }
  ~GzipInflater() { inflateEnd(&stream_); }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  z_stream& stream() { return stream_; }
  void reset() {
    if (inflateReset(&stream_) != Z_OK) throw FetchError(messages::FEED_ANSWER_DAMAGED);
  }

 private:
  z_stream stream_{};
};

}  // namespace

bool BoundedBody::append(std::string_view bytes) {
  // The min keeps the unsigned subtraction from wrapping. With room for 10 bytes, a 16-byte piece
  // leaves its first 10 here and the result is false.
  const std::size_t room = READ_LIMIT - std::min(bytes_.size(), READ_LIMIT);
  bytes_.append(bytes.substr(0, room));
  return !full();
}

std::string gunzip_bounded(std::string_view compressed, std::size_t limit) {
  std::string output;
  if (compressed.empty()) return output;
  GzipInflater inflater;
  z_stream& z = inflater.stream();
  std::size_t position = 0;
  char buffer[64 * 1024];
  while (true) {
    // One member, from `position` to its end.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + position));
    z.avail_in = static_cast<uInt>(compressed.size() - position);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw FetchError(messages::FEED_ANSWER_DAMAGED);
      const std::size_t produced = sizeof buffer - z.avail_out;
      // Here output.size() is at most limit, so there is room for at least one byte. With limit
      // 100 and 90 bytes held, at most 11 are added, and 101 ends the loop.
      output.append(buffer, std::min(produced, limit + 1 - output.size()));
      if (output.size() > limit) return output;
      // No progress without more input: the stream ends early.
      if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && produced < sizeof buffer)) throw FetchError(messages::FEED_ANSWER_DAMAGED);
    }
    position = compressed.size() - z.avail_in;
    while (position < compressed.size() && compressed[position] == '\0') ++position;
    if (position == compressed.size()) return output;
    inflater.reset();
  }
}

std::string read_response(std::string_view content_encoding, std::string raw_body) {
  if (raw_body.size() > MAX_FEED_BYTES) throw FetchError(messages::FEED_ANSWER_TOO_LARGE);
  // Any other encoding value passes through with the body unchanged.
  if (!ascii::iequals(content_encoding, "gzip")) return raw_body;
  std::string unpacked = gunzip_bounded(raw_body, MAX_FEED_BYTES);
  if (unpacked.size() > MAX_FEED_BYTES) throw FetchError(messages::FEED_ANSWER_UNPACKED_TOO_LARGE);
  return unpacked;
}

}  // namespace quarrowind
