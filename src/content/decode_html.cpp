#include "content/decode_html.h"

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"

namespace quarrowind {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";


// White space as a header value (read as Latin-1) knows it.
bool is_header_space(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x20) || b == 0x85 || b == 0xA0;
}

bool ends_charset_name(char c) { return c == ';' || c == '\'' || c == '"' || is_header_space(c); }

// One strict conversion from a named character set to UTF-8 through the C
// library's converter. Owns the conversion descriptor; one object per
// decoding, used by one thread.
class IconvDecoder {
 public:
  explicit IconvDecoder(const std::string& charset) : descriptor_(iconv_open("UTF-8", charset.c_str())) {}
  ~IconvDecoder() {
    if (known()) iconv_close(descriptor_);
  }
  IconvDecoder(const IconvDecoder&) = delete;
  IconvDecoder& operator=(const IconvDecoder&) = delete;

  bool known() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of data as UTF-8, or nothing when any byte does not decode.
  std::optional<std::string> decode(std::string_view data) {
    std::string out(data.size() + data.size() / 2 + 16, '\0');
    std::size_t used = 0;
    char* in = const_cast<char*>(data.data());  // iconv does not write to its input
    std::size_t in_left = data.size();
    bool flushing = false;  // input done; emit what a stateful encoding still holds
    while (true) {
      char* out_ptr = out.data() + used;
      std::size_t out_left = out.size() - used;
      const std::size_t rc = flushing ? iconv(descriptor_, nullptr, nullptr, &out_ptr, &out_left)
                                      : iconv(descriptor_, &in, &in_left, &out_ptr, &out_left);
      const int error = errno;
      used = static_cast<std::size_t>(out_ptr - out.data());
      if (rc != static_cast<std::size_t>(-1)) {
        if (flushing) break;
        flushing = true;
        continue;
      }
      if (error != E2BIG) return std::nullopt;  // invalid or incomplete sequence
      out.resize(out.size() * 2);
    }
    out.resize(used);
    // Some converters pass through code points beyond Unicode; that is no text.
    if (!unicode::is_valid_utf8(out)) return std::nullopt;
    return out;
  }

 private:
  iconv_t descriptor_;
};

// The converter's names for a charset from a header: as written, and in the
// spellings with "-" for "_" and with no separators, which cover the usual
// aliases such as latin-1 and utf_8 that the converter does not list itself.
std::vector<std::string> converter_names(const std::string& charset) {
  std::string dashed = charset;
  for (char& c : dashed) {
    if (c == '_') c = '-';
  }
  std::string bare;
  for (char c : charset) {
    if (c != '-' && c != '_') bare += c;
  }
  return {charset, dashed, bare};
}

bool is_utf8_sig(std::string_view lower_name) {
  return lower_name == "utf-8-sig" || lower_name == "utf_8_sig" || lower_name == "utf8-sig" ||
         lower_name == "utf8_sig";
}

bool is_utf8(std::string_view lower_name) {
  return lower_name == "utf-8" || lower_name == "utf_8" || lower_name == "utf8";
}

// Strict decoding by one charset name, or nothing when the name is unknown
// or the bytes do not decode. UTF-8, which most pages declare, needs no
// converter: decoding it strictly is checking it (the converter accepts the
// same sequences, and keeps a byte-order mark just as well).
std::optional<std::string> decode_strictly(std::string_view data, const std::string& charset) {
  const std::string lower = ascii::to_lower(charset);
  const bool sig = is_utf8_sig(lower);
  if (sig || is_utf8(lower)) {
    if (sig && data.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) data.remove_prefix(BYTE_ORDER_MARK.size());
    if (!unicode::is_valid_utf8(data)) return std::nullopt;
    return std::string(data);
  }
  // "//" would give the converter options (such as ignoring bad bytes).
  if (charset.find('/') != std::string::npos) return std::nullopt;
  for (const std::string& name : converter_names(charset)) {
    IconvDecoder decoder(name);
    if (decoder.known()) return decoder.decode(data);
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

std::string declared_charset(std::string_view content_type) {
  constexpr std::string_view KEY = "charset";
  const std::size_t n = content_type.size();
  for (std::size_t at = 0; at + KEY.size() <= n; ++at) {
    bool match = true;
    for (std::size_t i = 0; i < KEY.size() && match; ++i) match = ascii::to_lower(content_type[at + i]) == KEY[i];
    if (!match) continue;
    std::size_t p = at + KEY.size();
    while (p < n && is_header_space(content_type[p])) ++p;
    if (p >= n || content_type[p] != '=') continue;
    ++p;
    while (p < n && is_header_space(content_type[p])) ++p;
    if (p < n && (content_type[p] == '\'' || content_type[p] == '"')) ++p;
    const std::size_t start = p;
    while (p < n && !ends_charset_name(content_type[p])) ++p;
    if (p > start) return std::string(content_type.substr(start, p - start));
  }
  return {};
}

}  // namespace detail

std::string decode_html(std::string_view data, std::string_view content_type) {
  std::vector<std::string> tried;  // lower-cased names
  const std::string declared = detail::declared_charset(content_type);
  for (const std::string& charset : {declared, std::string("utf-8-sig"), std::string("windows-1252")}) {
    if (charset.empty()) continue;
    const std::string lower = ascii::to_lower(charset);
    bool seen = false;
    for (const std::string& name : tried) seen = seen || name == lower;
    if (seen) continue;
    tried.push_back(lower);
    if (std::optional<std::string> text = decode_strictly(data, charset)) return std::move(*text);
  }
  return unicode::replace_invalid(data);
}

}  // namespace quarrowind
