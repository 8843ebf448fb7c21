/*
 * Reduces an element or attribute name to its lower-case local part. ASCII letters are lowered
 * byte by byte first, and only text holding other bytes is decoded and mapped again through the C
 * library's locale.
 */
#include <locale.h>
#include <wctype.h>

#include "base/ascii.h"
#include "base/unicode.h"
#include "xml/xml_tree.h"

namespace quarrowind {
namespace {

// The C library's UTF-8 locale, for the case mapping of non-ASCII letters;
// created once and never freed. Null when the system lacks it.
locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

std::string to_lower(std::string_view text) {
  std::string lower(text);
  bool ascii = true;
  for (char& c : lower) {
    c = ascii::to_lower(c);
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  const locale_t locale = ascii ? static_cast<locale_t>(nullptr) : utf8_locale();
  // Without that locale, non-ASCII letters keep their case.
  if (locale == static_cast<locale_t>(nullptr)) return lower;

  std::string mapped;
  mapped.reserve(lower.size());
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const char32_t cp = unicode::decode(lower, pos);
    const wint_t folded = towlower_l(static_cast<wint_t>(cp), locale);
    // A mapping result that is a surrogate or above U+10FFFF cannot be encoded, so the original
    // character stays.
    const bool scalar = folded <= 0x10FFFF && (folded < 0xD800 || folded > 0xDFFF);
    unicode::append_utf8(mapped, scalar ? static_cast<char32_t>(folded) : cp);
  }
  return mapped;
}

}  // namespace

std::string local_name(std::string_view name) {
  if (!name.empty() && name.front() == '{') {
    // The last brace counts because a URI may hold one: "{a}b}Item" gives "item".
    const std::size_t close = name.rfind('}');
    if (close != std::string_view::npos) name.remove_prefix(close + 1);
  }
  return to_lower(name);
}

}  // namespace quarrowind
