#include "xml/single_byte_charset.h"

#include "base/ascii.h"

#include <errno.h>
#include <iconv.h>

#include <string>

namespace quarrowind::detail {
namespace {

// One iconv conversion descriptor, closed when the object goes away. Used by
// one thread at a time.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (valid()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Charset names as the XML declaration allows them: letters, digits, ".", "_"
// and "-". Anything else (such as iconv's "//" suffixes) is not a name.
bool plausible_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<std::array<int, 256>> single_byte_charset_map(std::string_view charset) {
  if (!plausible_name(charset)) return std::nullopt;
  const std::string name(charset);
  Iconv converter("UTF-32LE", name.c_str());
  if (!converter.valid()) return std::nullopt;

  std::array<int, 256> map{};
  for (int byte = 0; byte < 256; ++byte) {
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char in = static_cast<char>(byte);
    char* in_ptr = &in;
    std::size_t in_left = 1;
    unsigned char out[32];
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t out_left = sizeof out;
    if (iconv(converter.get(), &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      if (errno == EILSEQ) {
        map[byte] = -1;
        continue;
      }
      return std::nullopt;  // EINVAL: the byte starts a longer sequence
    }
    iconv(converter.get(), nullptr, nullptr, &out_ptr, &out_left);  // flush a pending shift state
    const std::size_t produced = (sizeof out - out_left) / 4;
    if (produced == 0) return std::nullopt;  // consumed without a character: a shifting encoding
    if (produced > 1) {
      map[byte] = -1;  // one byte, several characters: the reader cannot take it
      continue;
    }
    const unsigned long cp = out[0] | (out[1] << 8) | (static_cast<unsigned long>(out[2]) << 16) |
                             (static_cast<unsigned long>(out[3]) << 24);
    map[byte] = cp > 0xFFFF ? -1 : static_cast<int>(cp);
  }
  return map;
}

std::string_view unicode_charset_alias(std::string_view charset) {
  std::string folded;
  for (char c : charset) {
    if (c == '-' || c == '_') continue;
    folded += ascii::to_lower(c);
  }
  if (folded == "utf8") return "UTF-8";
  if (folded == "utf16") return "UTF-16";
  if (folded == "utf16le") return "UTF-16LE";
  if (folded == "utf16be") return "UTF-16BE";
  return {};
}

}  // namespace quarrowind::detail
