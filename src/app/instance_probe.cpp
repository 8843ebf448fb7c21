/*
 * Asks two questions about a port on the IPv4 loopback address: whether it refuses connections,
 * and whether the HTTP server behind it serves a given token. Each call uses a socket or curl
 * handle of its own and waits for a limited time. Both functions return true only on positive
 * evidence and false for everything uncertain, so a false from the first does not mean that
 * something is listening.
 */
#include "app/instance_probe.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <boost/json/parse.hpp>

#include <cerrno>
#include <exception>
#include <string_view>

#include "base/constants.h"
#include "base/file_descriptor.h"
#include "fetch/curl_handles.h"

namespace quarrowind::detail {
namespace {

constexpr int CONNECT_TIMEOUT_MS = 1000;
// Covers the whole request, from connecting to the last byte of the body.
constexpr long PROOF_TIMEOUT_MS = 2000;

// Collects at most MAX_JSON_BYTES + 1 bytes of the body, then stops the transfer.
struct BodyLimit {
  std::string bytes;
  // Tells a deliberate stop at the limit from other write errors, which curl reports with the same
  // code.
  bool full = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<BodyLimit*>(user);
  const std::size_t length = size * count;
  // Room is at least 1 on every call, because filling it ends the transfer. With a limit of 10, a
  // first piece of 6 bytes leaves room for 5; a second piece of 5 is not below that, so it fills
  // the buffer to 11 and stops.
  const std::size_t room = MAX_JSON_BYTES + 1 - body->bytes.size();
  if (length < room) {
    body->bytes.append(data, length);
    return length;
  }
  body->bytes.append(data, room);
  body->full = true;
  return 0;  // ends the transfer: the rest of the body is never read
}

bool is_ascii(std::string_view text) {
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and pass
  // the test.
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Equal texts, in time that does not depend on where they differ.
bool same_token(std::string_view served, std::string_view recorded) {
  if (!is_ascii(served) || !is_ascii(recorded)) return false;
  // The sizes must match before the comparison, which reads the same number of bytes from both
  // texts.
  if (served.size() != recorded.size()) return false;
  return CRYPTO_memcmp(served.data(), recorded.data(), served.size()) == 0;
}

}  // namespace

bool port_refuses_connections(int port) {
  // Checked before the cast to 16 bits, which would turn 65536 into port 0.
  if (port < 0 || port > 65535) return false;
  const FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The socket is non-blocking, so there are three outcomes: connected at once, refused at once,
  // or still in progress, which is the only case that goes on to wait.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return false;
  if (errno == ECONNREFUSED) return true;
  if (errno != EINPROGRESS) return false;
  pollfd waiting{socket.get(), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, CONNECT_TIMEOUT_MS);
  } while (ready < 0 && errno == EINTR);
  // Zero means the time ran out and a negative value means poll failed; neither shows a refusal.
  if (ready <= 0) return false;
  // Becoming writable only says that the attempt has ended. The socket's pending error tells how:
  // 0 for a connection, ECONNREFUSED for a refusal.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  return error == ECONNREFUSED;
}

bool instance_proves_token(int port, const std::string& token) {
  if (port < 1 || port > 65535) return false;
  CurlEasy easy;
  // libcurl keeps a pointer to this list and does not copy it, so the list has to outlive the
  // transfer.
  CurlList headers;
  try {
    easy = make_curl_easy();
    headers.append("Host: 127.0.0.1");
  } catch (const std::exception&) {
    return false;  // libcurl could not start or memory ran out: nothing is proved
  }
  BodyLimit body;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/instance";
  CURL* handle = easy.get();
  // The chain stops at the first option that fails, and no request is sent with a partial setup.
  // The "*" exempts every host from proxying, so the request goes straight to the loopback
  // address.
  bool configured = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_PROXY, "") == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*") == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_USERAGENT, USER_AGENT) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, PROOF_TIMEOUT_MS) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body) == CURLE_OK &&
                    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body) == CURLE_OK;
  if (!configured) return false;
  const CURLcode result = curl_easy_perform(handle);
  // Stopping at the byte limit is the intended end of reading, not a failure.
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && body.full)) return false;
  long status = 0;
  // Redirects are not followed unless curl is told to, so a 3xx answer ends here as a failure.
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) return false;

  boost::system::error_code error;
  // Malformed JSON is reported through the error code, not thrown. A body cut off at the limit
  // takes the same path and fails if the cut left it incomplete.
  const boost::json::value answer = boost::json::parse(body.bytes, error);
  if (error || !answer.is_object()) return false;
  // A missing key gives a null pointer, and a token of another type, such as a number, is turned
  // down by the next test.
  const boost::json::value* served = answer.as_object().if_contains("token");
  if (!served || !served->is_string()) return false;
  const boost::json::string& served_token = served->get_string();
  return same_token(std::string_view(served_token.data(), served_token.size()), token);
}

}  // namespace quarrowind::detail
