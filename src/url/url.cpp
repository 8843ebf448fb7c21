#include "url/url.h"

#include <curl/curl.h>

#include <new>

#include "base/ascii.h"
#include "url/authority.h"

namespace quarrowind {
namespace {

// Owns a string handed out by curl_url_get.
struct CurlString {
  char* text = nullptr;
  CurlString() = default;
  CurlString(const CurlString&) = delete;
  CurlString& operator=(const CurlString&) = delete;
  ~CurlString() { curl_free(text); }
};

// An absent part and a failed read both come back as empty text. The returned string is built
// before value's destructor frees libcurl's buffer.
std::string get_part(CURLU* handle, CURLUPart part) {
  CurlString value;
  if (curl_url_get(handle, part, &value.text, 0) != CURLUE_OK || value.text == nullptr) return {};
  return value.text;
}

// A copy of the handle with every part. libcurl's own copy drops the zone
// of an IPv6 link-local host ("[fe80::1%25eth0]"), and setting the zone
// alone rewrites its escapes, so such a copy reads the original's whole
// address in its normal form again, which gives back the same parts.
CURLU* duplicate(CURLU* handle) {
  CURLU* copy = curl_url_dup(handle);
  if (copy == nullptr) throw std::bad_alloc();
  if (!get_part(handle, CURLUPART_ZONEID).empty()) {
    const std::string whole = get_part(handle, CURLUPART_URL);
    if (curl_url_set(copy, CURLUPART_URL, whole.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
      // No owner holds the raw copy yet, so it has to be released here before the throw.
      curl_url_cleanup(copy);
      throw std::bad_alloc();
    }
  }
  return copy;
}

}  // namespace

void ParsedUrl::Deleter::operator()(Curl_URL* handle) const { curl_url_cleanup(handle); }

std::optional<ParsedUrl> ParsedUrl::parse(std::string_view text) {
  const std::string url(text);  // curl wants a terminated string
  // c_str() would end at the first NUL, so libcurl would judge only the text before it.
  if (url.find('\0') != std::string::npos) return std::nullopt;
  CURLU* raw = curl_url();
  if (raw == nullptr) throw std::bad_alloc();
  // Ownership passes to parsed before the text is set, so each exit below frees the handle.
  ParsedUrl parsed(raw);
  // The flag admits schemes libcurl cannot transfer; a caller that needs http or https checks
  // scheme() itself, as simple_remote_url() does.
  const CURLUcode rc = curl_url_set(raw, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (rc != CURLUE_OK) return std::nullopt;
  return parsed;
}

ParsedUrl::ParsedUrl(const ParsedUrl& other) : handle_(duplicate(other.handle_.get())) {}

ParsedUrl& ParsedUrl::operator=(const ParsedUrl& other) {
  // The duplicate is made before the old handle is released, so a throw leaves this object as it
  // was.
  if (this != &other) handle_.reset(duplicate(other.handle_.get()));
  return *this;
}

std::string ParsedUrl::scheme() const { return get_part(handle_.get(), CURLUPART_SCHEME); }
std::string ParsedUrl::user() const { return get_part(handle_.get(), CURLUPART_USER); }
std::string ParsedUrl::password() const { return get_part(handle_.get(), CURLUPART_PASSWORD); }
std::string ParsedUrl::host() const { return get_part(handle_.get(), CURLUPART_HOST); }
std::string ParsedUrl::path() const { return get_part(handle_.get(), CURLUPART_PATH); }
std::string ParsedUrl::query() const { return get_part(handle_.get(), CURLUPART_QUERY); }
std::string ParsedUrl::fragment() const { return get_part(handle_.get(), CURLUPART_FRAGMENT); }
std::string ParsedUrl::url() const { return get_part(handle_.get(), CURLUPART_URL); }

std::optional<unsigned> ParsedUrl::port() const {
  const std::string text = get_part(handle_.get(), CURLUPART_PORT);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');  // curl checked: digits, <= 65535
  return value;
}

std::string ParsedUrl::host_name() const {
  // The authority's views point into this string, so it must outlive them. libcurl keeps the
  // brackets of an IPv6 host; the split removes them, "[::1]" becoming "::1".
  const std::string host = this->host();
  const std::optional<Authority> authority = split_authority(host);
  return authority ? ascii::to_lower(authority->host) : std::string();
}

std::optional<std::string> ParsedUrl::ascii_host() const {
  char* text = nullptr;
  const CURLUcode rc = curl_url_get(handle_.get(), CURLUPART_HOST, &text, CURLU_PUNYCODE);
  const std::unique_ptr<char, decltype(&curl_free)> owned(text, &curl_free);
  // libcurl 7.88 reports a name that IDN cannot convert as out of memory,
  // so every failure here means "no ASCII form".
  if (rc != CURLUE_OK || text == nullptr) return std::nullopt;
  return ascii::to_lower(text);
}

std::optional<ParsedUrl> ParsedUrl::resolve(std::string_view reference) const {
  const std::string ref(reference);
  if (ref.find('\0') != std::string::npos) return std::nullopt;
  ParsedUrl target(*this);
  const CURLUcode rc =
      curl_url_set(target.handle_.get(), CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (rc != CURLUE_OK) return std::nullopt;
  return target;
}

}  // namespace quarrowind
