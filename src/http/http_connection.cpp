/*
 * Reads requests from a non-blocking socket into one buffer and writes answers back, polling
 * whenever the socket has nothing to give or take. Heads and bodies are cut from the same buffer,
 * with start_ marking how far it has been used, so bytes that arrive early wait there for the next
 * call. A body must therefore be read, or skipped by reading, before the next head. Malformed or
 * oversized heads and read time-outs are thrown, while a failed write only sets a flag that
 * peer_open() reports.
 */
#include "http/http_connection.h"

#include <poll.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cctype>

#include "base/ascii.h"

namespace quarrowind {
namespace {

constexpr std::size_t MAX_REQUEST_LINE = 8192;
constexpr std::size_t MAX_HEADER_BLOCK = 65536;
constexpr std::size_t MAX_HEADER_FIELDS = 100;

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  // The parameter is unsigned char because std::isalnum is undefined for negative values, which
  // bytes above 127 can be as plain char.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    // Trailing blanks leave start at the end of the line, and this test keeps them from adding an
    // empty word.
    if (pos > start) words.push_back(line.substr(start, pos - start));
  }
  return words;
}

// "HTTP/<major>.<minor>" with short digit runs; the major version, or -1.
int parse_version(std::string_view text, int& minor) {
  if (text.substr(0, 5) != "HTTP/") return -1;
  text.remove_prefix(5);
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return -1;
  const std::string_view major_text = text.substr(0, dot), minor_text = text.substr(dot + 1);
  // Three digits at most keep std::stoi from overflowing. "HTTP/1.1.1" fails here, since its minor
  // text would be "1.1".
  auto digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  if (!digits(major_text) || !digits(minor_text)) return -1;
  minor = std::stoi(std::string(minor_text));
  return std::stoi(std::string(major_text));
}

}  // namespace

// The view points into `headers`, so it lives only as long as this head stays unchanged. An empty
// field gives an empty view, an absent one gives nothing.
std::optional<std::string_view> RequestHead::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (ascii::iequals(field, name)) return std::string_view(value);
  }
  return std::nullopt;
}

HttpConnection::HttpConnection(boost::asio::ip::tcp::socket socket, std::chrono::milliseconds idle_timeout)
    : socket_(std::move(socket)), idle_timeout_(idle_timeout) {
  boost::system::error_code ignored;  // a socket that cannot switch fails at its first read
  socket_.non_blocking(true, ignored);
}

bool HttpConnection::wait_until_ready(short events) {
  pollfd waiting{socket_.native_handle(), events, 0};
  while (true) {
    const int ready = ::poll(&waiting, 1, static_cast<int>(idle_timeout_.count()));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // the next socket call reports what is wrong
  }
}

bool HttpConnection::fill() {
  if (read_closed_) return false;
  // Space is reclaimed only once all bytes are used, and start_ is reset along with it, so unread
  // bytes never move to another offset.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  std::array<char, 16384> chunk;
  boost::system::error_code ec;
  std::size_t n = 0;
  // Poll can report a socket ready whose read still finds nothing, so the wait is repeated instead
  // of taking that as the end.
  do {
    if (!wait_until_ready(POLLIN)) throw ReadTimedOut{};
    n = socket_.read_some(boost::asio::buffer(chunk), ec);
  } while (ec == boost::asio::error::would_block || ec == boost::asio::error::interrupted);
  // A read error counts as the end of the stream. The flag stays set, so later calls return at
  // once without polling.
  if (ec || n == 0) {
    read_closed_ = true;
    return false;
  }
  buffer_.append(chunk.data(), n);
  return true;
}

std::optional<RequestHead> HttpConnection::read_head() {
  // Collect lines until the blank line that ends the head. Lines end in LF,
  // with or without a CR before it.
  std::vector<std::string> lines;
  std::size_t head_bytes = 0;
  while (true) {
    const std::size_t lf = buffer_.find('\n', start_);
    if (lf == std::string::npos) {
      const std::size_t pending = buffer_.size() - start_;
      // Refuses an overlong request line before its end has arrived, so the buffer does not grow
      // while waiting for an LF.
      if (lines.empty() && pending > MAX_REQUEST_LINE) throw LayerRefusal{414};
      if (head_bytes + pending > MAX_HEADER_BLOCK) throw LayerRefusal{431};
      if (!fill()) {
        // A close between requests is a normal end; a close inside a line or after the first line
        // is a broken request.
        if (lines.empty() && pending == 0) return std::nullopt;
        throw LayerRefusal{400};
      }
      continue;
    }
    std::string_view line(buffer_.data() + start_, lf - start_);
    // Counted before the CR is removed: "GET / HTTP/1.1" with CR LF adds 16. Skipped blank lines
    // count too, so an endless run of them ends in 431.
    head_bytes += line.size() + 1;
    start_ = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Needed besides the check above because one read brings up to 16384 bytes, so a line of 9000
    // can arrive complete with its LF.
    if (lines.empty() && line.size() > MAX_REQUEST_LINE) throw LayerRefusal{414};
    if (head_bytes > MAX_HEADER_BLOCK) throw LayerRefusal{431};
    if (line.empty()) {
      if (lines.empty()) continue;  // blank lines before a request are skipped
      break;
    }
    // Copied, because a later fill() may move the buffer that `line` points into.
    lines.emplace_back(line);
    // The extra one is the request line: 101 lines pass, the 102nd is refused.
    if (lines.size() > MAX_HEADER_FIELDS + 1) throw LayerRefusal{431};
  }

  const std::vector<std::string_view> words = split_words(lines.front());
  if (words.size() != 3) throw LayerRefusal{400};
  RequestHead head;
  const int major = parse_version(words[2], head.minor_version);
  if (major < 0) throw LayerRefusal{400};
  // Together with the checks around it this leaves only major version 1, which is why the head
  // stores just the minor number.
  if (major >= 2) throw LayerRefusal{505};
  if (major == 0) throw LayerRefusal{400};
  if (!is_token(words[0])) throw LayerRefusal{400};
  head.method = words[0];
  head.target = words[1];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    // The name must be a token right up to the colon, so a blank before it or a continuation line
    // starting with a blank is refused. Only the first colon splits, so "Host: localhost:8080"
    // keeps its port in the value.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) throw LayerRefusal{400};
    head.headers.emplace_back(line.substr(0, colon), ascii::trim_blanks(line.substr(colon + 1)));
  }
  return head;
}

std::string HttpConnection::read_body(std::size_t n) {
  std::string body;
  while (body.size() < n) {
    if (start_ == buffer_.size() && !fill()) break;
    // Takes no more than is still wanted, leaving the next request in the buffer. With n = 10 and
    // 4 bytes buffered, it takes 4, then 6 of a following read of 20, and 14 remain.
    const std::size_t take = std::min(n - body.size(), buffer_.size() - start_);
    body.append(buffer_, start_, take);
    start_ += take;
  }
  return body;
}

void HttpConnection::write(std::string_view head, std::string_view body) {
  // Both parts go out in one gather write where the socket takes them, so
  // a short answer leaves as one segment.
  while (!write_failed_ && (!head.empty() || !body.empty())) {
    const std::array<boost::asio::const_buffer, 2> parts = {boost::asio::buffer(head.data(), head.size()),
                                                             boost::asio::buffer(body.data(), body.size())};
    boost::system::error_code ec;
    const std::size_t n = socket_.write_some(parts, ec);
    // A partial write uses up the head first: with a head of 200, a body of 1000 and n = 700, the
    // head is done and 500 body bytes remain for the next round.
    const std::size_t from_head = std::min(n, head.size());
    head.remove_prefix(from_head);
    body.remove_prefix(n - from_head);
    // Writing is tried first and waits only when the socket is full; an interrupted call simply
    // goes round again.
    if (ec == boost::asio::error::would_block) {
      if (!wait_until_ready(POLLOUT)) write_failed_ = true;
    } else if (ec && ec != boost::asio::error::interrupted) {
      write_failed_ = true;
    }
  }
}

}  // namespace quarrowind
