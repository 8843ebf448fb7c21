/*
 * Runs one GET through libcurl with a Transfer object behind the callbacks. The socket callback
 * checks the peer address, the TLS callback installs the trust store, header lines build the head,
 * and the blank line that ends it asks `decide` whether body bytes may follow. An early end is
 * noted in flags of Transfer, because libcurl itself sees just a failed callback. exchange_once
 * reads these flags together with the result code to choose between the answer and an exception.
 */
#include "fetch/http_exchange.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <set>

#include "base/ascii.h"
#include "fetch/bounded_response.h"
#include "fetch/curl_handles.h"
#include "fetch/trust_store.h"

namespace quarrowind {
namespace {

using Clock = std::chrono::steady_clock;

// The state of one transfer, shared with libcurl's callbacks on the calling
// thread only.
struct Transfer {
  Transfer(const AdmittedTarget& target, const HeadDecision& decide, const FetchOptions& options)
      : target(target), decide(decide), timeout(options.timeout), ca_file(options.ca_file) {}

  // These references, like ca_file below, point into the arguments of exchange_once, which must
  // stay alive until curl_easy_perform has returned.
  const AdmittedTarget& target;
  const HeadDecision& decide;
  Clock::duration timeout;
  const std::string& ca_file;

  ResponseHead head;
  bool head_done = false;
  BoundedBody body;
  bool stopped = false;       // ended on purpose: body not wanted or full
  bool timed_out = false;     // no answer byte within the time-out
  std::exception_ptr failure;  // thrown by `decide`

  bool connected = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_received = 0;

  void touch() { last_activity = Clock::now(); }

  // One header line; false ends the transfer.
  bool on_header_line(std::string_view line) {
    if (head_done) return true;  // trailers of a chunked body
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // Each status line starts the head afresh, so fields of an interim answer such as 103 do not
      // mix with those of the final one.
      head = ResponseHead{};
      const std::size_t space = line.find(' ');
      long status = 0;
      // `HTTP/1.1 200 OK` gives 2, 20, 200 and stops at the space. The bound on the value keeps a
      // long run of digits from overflowing; a line without a space leaves 0, which is_success
      // rejects.
      for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
           i < line.size() && line[i] >= '0' && line[i] <= '9' && status < 1000; ++i) {
        status = status * 10 + (line[i] - '0');
      }
      head.status = status;
      return true;
    }
    if (line.empty()) {
      if (head.status >= 100 && head.status < 200) return true;  // an interim answer; the real one follows
      head_done = true;
      try {
        if (decide(head) == BodyChoice::skip) {
          stopped = true;
          return false;
        }
      } catch (...) {
        // An exception must not travel through libcurl's C frames, so it is parked here until
        // exchange_once can rethrow it.
        failure = std::current_exception();
        return false;
      }
      return true;
    }
    // A line that starts with a blank continues the field before it: `X-Note: one` followed by `
    // two` is stored as `one two`.
    if ((line.front() == ' ' || line.front() == '\t') && !head.fields.empty()) {
      std::string& value = head.fields.back().second;
      value += ' ';
      value += ascii::trim_blanks(line);
      return true;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    head.fields.emplace_back(std::string(ascii::trim_blanks(line.substr(0, colon))), std::string(ascii::trim_blanks(line.substr(colon + 1))));
    return true;
  }

  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    self->touch();
    const bool go_on = self->on_header_line(std::string_view(data, size * count));
    self->touch();  // the decision may have waited for the resolver
    // Returning a count other than the one passed in makes libcurl end the transfer with
    // CURLE_WRITE_ERROR.
    return go_on ? size * count : 0;
  }

  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    self->touch();
    // Body bytes ahead of a complete head end the transfer with `stopped` still false, so
    // exchange_once reports a failure.
    if (!self->head_done) return 0;
    if (!self->body.append(std::string_view(data, size * count))) {
      // Marks the end as deliberate: exchange_once then returns the bytes kept so far instead of
      // throwing.
      self->stopped = true;
      return 0;
    }
    return size * count;
  }

  static int progress_callback(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* self = static_cast<Transfer*>(user);
    if (received != self->last_received) {
      self->last_received = received;
      self->touch();
    }
    // Measures silence, not total time. With a time-out of 5 s, bytes arriving at 0, 4 and 8 s
    // keep the transfer alive; without more, it ends at the first call after 13 s. Until
    // `connected` is set, CURLOPT_CONNECTTIMEOUT_MS is the limit instead.
    if (self->connected && Clock::now() - self->last_activity > self->timeout) {
      self->timed_out = true;
      return 1;
    }
    return 0;
  }

  // The connection (with its TLS handshake) is up; from here on the
  // time-out applies to each wait for the answer.
  static int prereq_callback(void* user, char*, char*, int, int) {
    auto* self = static_cast<Transfer*>(user);
    self->connected = true;
    self->touch();
    return CURL_PREREQFUNC_OK;
  }

  // Sets up the TLS context of the connection: verification against the
  // shared trust store (or the test's own file), and no session kept for a
  // later handshake, since every request stands alone.
  static CURLcode configure_tls(CURL*, void* context, void* user) {
    auto* self = static_cast<Transfer*>(user);
    auto* tls = static_cast<SSL_CTX*>(context);
    try {
      if (self->ca_file.empty()) {
        TrustStore::system().install(tls);
      } else {
        const std::unique_ptr<TrustStore> named = TrustStore::from_file(self->ca_file);
        if (!named) return CURLE_SSL_CACERT_BADFILE;
        named->install(tls);
      }
    } catch (const std::bad_alloc&) {
      return CURLE_OUT_OF_MEMORY;
    }
    SSL_CTX_set_session_cache_mode(tls, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(tls, SSL_OP_NO_TICKET);
    return CURLE_OK;
  }

  // Opens a socket only toward an address the guard admitted.
  static curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* self = static_cast<Transfer*>(user);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    const std::optional<IpAddress> ip = IpAddress::from_sockaddr(&address->addr);
    const auto& admitted = self->target.addresses;
    // Compares binary addresses, so different spellings of one address match. A refusal fails this
    // connection attempt before a socket exists.
    if (!ip || std::find(admitted.begin(), admitted.end(), *ip) == admitted.end()) return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }
};

// "name:port:address,address" entries that hand libcurl the admitted
// addresses, so that it does not look the name up again. Address literals
// need none: libcurl connects to them as written.
void add_pinned_addresses(CurlList& entries, const AdmittedTarget& target) {
  if (IpAddress::parse(target.host)) return;
  std::string addresses;
  for (const IpAddress& address : target.addresses) {
    if (!addresses.empty()) addresses += ',';
    if (address.is_v4()) {
      addresses += address.text();
    } else {
      addresses += '[';
      addresses += address.text();
      addresses += ']';
    }
  }
  // libcurl drops one trailing dot of the name before its lookup.
  std::set<std::string> names{target.host};
  if (std::optional<std::string> name = target.url.ascii_host()) {
    if (!name->empty() && name->back() == '.') name->pop_back();
    if (!name->empty()) names.insert(*name);
  }
  for (const std::string& name : names) entries.append(name + ":" + std::to_string(target.port) + ":" + addresses);
}

// Sorts failures by what callers tell apart: request_feed has a message of its own for `timeout`
// and for `unreachable`, and rethrows `other`, which includes a connection broken during the
// answer.
TransferError::Kind classify(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransferError::Kind::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_USE_SSL_FAILED:
      return TransferError::Kind::unreachable;
    default:
      return TransferError::Kind::other;
  }
}

// The value reaches libcurl through a variadic call without conversion, so T must be exactly the
// type the option expects. Numbers are therefore passed as `1L` or cast to long.
template <typename T>
void set_option(CURL* handle, CURLoption option, T value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
    throw TransferError(TransferError::Kind::other, "libcurl refused a request option");
  }
}

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const auto& [field, value] : fields) {
    if (ascii::iequals(field, name)) return value;
  }
  return std::nullopt;
}

Answer exchange_once(const AdmittedTarget& target, const std::vector<std::string>& header_lines,
                     const FetchOptions& options, const HeadDecision& decide) {
  // Declared before the handle and so destroyed after it, since the handle keeps pointers to it.
  Transfer transfer{target, decide, options};
  CurlEasy easy = make_curl_easy();
  CURL* handle = easy.get();

  CurlList headers;
  for (const std::string& line : header_lines) headers.append(line);
  CurlList pinned;
  add_pinned_addresses(pinned, target);

  set_option(handle, CURLOPT_CURLU, target.url.handle());
  set_option(handle, CURLOPT_HTTPGET, 1L);
  set_option(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set_option(handle, CURLOPT_HTTPHEADER, headers.get());
  // Redirects are left to guarded_get, which has the guard judge the next address first.
  set_option(handle, CURLOPT_FOLLOWLOCATION, 0L);
  set_option(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  set_option(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set_option(handle, CURLOPT_PROXY, "");
  // Exempts every host from proxies, including one named in the environment; a proxy would make
  // the connection itself and bypass the pinned addresses.
  set_option(handle, CURLOPT_NOPROXY, "*");
  set_option(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // Keeps libcurl from using signals for its time-outs, which is required when several threads run
  // transfers.
  set_option(handle, CURLOPT_NOSIGNAL, 1L);
  set_option(handle, CURLOPT_FORBID_REUSE, 1L);
  set_option(handle, CURLOPT_FRESH_CONNECT, 1L);
  set_option(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // the raw body is bounded and un-gzipped here
  set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl reads no bundle itself: the handshake gets the trust store from configure_tls.
  set_option(handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set_option(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set_option(handle, CURLOPT_SSL_CTX_FUNCTION, &Transfer::configure_tls);
  set_option(handle, CURLOPT_SSL_CTX_DATA, &transfer);
  set_option(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  set_option(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
  if (pinned.get() != nullptr) set_option(handle, CURLOPT_RESOLVE, pinned.get());
  set_option(handle, CURLOPT_OPENSOCKETFUNCTION, &Transfer::open_socket);
  set_option(handle, CURLOPT_OPENSOCKETDATA, &transfer);
  set_option(handle, CURLOPT_PREREQFUNCTION, &Transfer::prereq_callback);
  set_option(handle, CURLOPT_PREREQDATA, &transfer);
  set_option(handle, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  set_option(handle, CURLOPT_HEADERDATA, &transfer);
  set_option(handle, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
  set_option(handle, CURLOPT_WRITEDATA, &transfer);
  // libcurl calls the progress function only with this option at 0; without it the wait for answer
  // bytes would have no limit.
  set_option(handle, CURLOPT_NOPROGRESS, 0L);
  set_option(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::progress_callback);
  set_option(handle, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode code = curl_easy_perform(handle);
  // The order matters: an exception from `decide` also surfaces as CURLE_WRITE_ERROR, and a
  // time-out found by progress_callback as an aborted callback, which classify would call `other`.
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (transfer.timed_out) throw TransferError(TransferError::Kind::timeout, "no answer within the time-out");
  // A write error counts as success only when a callback stopped the transfer on purpose, for a
  // skipped or full body.
  const bool finished = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.stopped);
  if (!finished) throw TransferError(classify(code), curl_easy_strerror(code));
  if (!transfer.head_done) throw TransferError(TransferError::Kind::other, "incomplete answer");
  return Answer{std::move(transfer.head), transfer.body.take()};
}

}  // namespace quarrowind
