// ParsedUrl: an absolute URL split into its parts by libcurl's URL parser, the
// one splitter of whole URLs in the program (an authority as written is split
// by split_authority in url/authority.h). Each object owns its own curl
// handle; an object is not shared between threads, but copies are independent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Curl_URL;  // libcurl's CURLU

namespace quarrowind {

class ParsedUrl {
 public:
  // Splits `text` as an absolute URL with any scheme; nothing when the parser
  // refuses it (no scheme, bad port, bad characters, ...). Nothing is resolved.
  static std::optional<ParsedUrl> parse(std::string_view text);

  ParsedUrl(const ParsedUrl& other);
  ParsedUrl& operator=(const ParsedUrl& other);
  ParsedUrl(ParsedUrl&&) noexcept = default;
  ParsedUrl& operator=(ParsedUrl&&) noexcept = default;
  ~ParsedUrl() = default;

  // The parts as the parser reports them; an absent part is empty text.
  std::string scheme() const;    // lower case
  std::string user() const;
  std::string password() const;
  std::string host() const;      // IPv6 literals keep their brackets
  std::optional<unsigned> port() const;  // only when written in the URL
  std::string path() const;      // "/" when none was written
  std::string query() const;     // without "?"
  std::string fragment() const;  // without "#"
  std::string url() const;       // the whole URL in the parser's normal form

  // The host in lower case, without brackets around an IPv6 literal.
  std::string host_name() const;

  // The host as the parser writes it in ASCII: an internationalised name in
  // its punycode form (which follows the process's LC_CTYPE), ASCII letters
  // in lower case; nothing when the name has no ASCII form.
  std::optional<std::string> ascii_host() const;

  // `reference` (absolute or relative) resolved against this URL.
  std::optional<ParsedUrl> resolve(std::string_view reference) const;

  // The underlying handle, for handing to libcurl (CURLOPT_CURLU).
  Curl_URL* handle() const { return handle_.get(); }

 private:
  struct Deleter {
    void operator()(Curl_URL* handle) const;
  };
  explicit ParsedUrl(Curl_URL* handle) : handle_(handle) {}

  std::unique_ptr<Curl_URL, Deleter> handle_;
};

}  // namespace quarrowind
