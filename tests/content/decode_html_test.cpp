#include "content/decode_html.h"

#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"

namespace quarrowind {
namespace {

TEST(DeclaredCharset, FindsTheNameInTheHeader) {
  struct Case {
    std::string content_type;
    std::string expected;
  };
  // An occurrence of charset with no name behind it does not end the search: in the koi8-r row the
  // first one is followed by a semicolon, so the second one supplies the name.
  const Case cases[] = {
      {"", ""},
      {"text/html", ""},
      {"text/html; charset=UTF-8", "UTF-8"},
      {"text/html;charset=iso-8859-1;format=flowed", "iso-8859-1"},
      {"text/html; CharSet = \"windows-1252\"", "windows-1252"},
      {"text/html; CHARSET='latin1'", "latin1"},
      {"text/html; charset=\t utf-8 ", "utf-8"},
      {"text/html; charset=", ""},
      {"text/html; charset=\"\"", ""},
      {"text/html; charset=;x; charset=koi8-r", "koi8-r"},  // the first that matches
      {"text/html; xcharset=utf-8", "utf-8"},               // a plain search, not a parameter parser
      {"text/html; charset utf-8", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::declared_charset(c.content_type), c.expected) << c.content_type;
}

TEST(DecodeHtml, TriesDeclaredCharsetThenUtf8ThenWindows1252) {
  struct Case {
    std::string name;
    std::string data;
    std::string content_type;
    std::string expected;
  };
  const Case cases[] = {
      {"Latin-1 by header", "Gr\xFC\xDF" "e", "text/html; charset=ISO-8859-1", "Gr\u00FC\u00DFe"},
      {"usual alias of the converter", "\xE4", "text/html; charset=latin-1", "\u00E4"},
      {"underscore spelling", "\xE4", "text/html; charset=iso_8859_1", "\u00E4"},
      {"Latin-1 byte 0x81 is defined", "\x81", "text/html; charset=iso-8859-1", "\u0081"},
      {"multi-byte charset", "\x82\xA0", "text/html; charset=Shift_JIS", "\u3042"},
      {"UTF-16 with byte-order mark", std::string("\xFF\xFE" "a\0", 4), "text/html; charset=utf-16", "a"},
      {"unknown charset falls through to UTF-8", "\xC3\xA4", "text/html; charset=x-unbekannt", "\u00E4"},
      {"declared charset that does not fit falls through", "\xC3\xA4", "text/html; charset=us-ascii", "\u00E4"},
      {"no converter options from the header", "a\xFF", "text/html; charset=utf-8//IGNORE", "a\u00FF"},
      {"UTF-8 by default", "Gr\xC3\xBC\xC3\x9F" "e", "", "Gr\u00FC\u00DFe"},
      {"byte-order mark dropped without charset", "\xEF\xBB\xBFText", "", "Text"},
      {"only one byte-order mark dropped", "\xEF\xBB\xBF\xEF\xBB\xBFText", "", "\uFEFFText"},
      {"byte-order mark kept when UTF-8 is declared", "\xEF\xBB\xBFText", "charset=utf-8", "\uFEFFText"},
      {"byte-order mark kept under each spelling of UTF-8", "\xEF\xBB\xBFText", "charset=UTF_8", "\uFEFFText"},
      {"utf-8-sig declared in capitals", "\xEF\xBB\xBFText", "charset=UTF-8-SIG", "Text"},
      {"encoded surrogate is no UTF-8, even declared", "\xED\xA0\x80", "charset=utf8", "\u00ED\u00A0\u20AC"},
      {"not UTF-8: Windows-1252", "\x93" "Zitat\x94 \x80 \xE4", "text/html", "\u201CZitat\u201D \u20AC \u00E4"},
      {"undefined Windows-1252 byte: UTF-8 with replacements", "Gr\xFC\x81" "e", "", "Gr\uFFFD\uFFFD" "e"},
      {"each of the five undefined bytes", "a\x8D\x8F\x90\x9D", "", "a\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"code point beyond Unicode is no UTF-8", "\xF4\x90\x80\x80", "charset=utf-8",
       "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"empty body", "", "text/html; charset=utf-8", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_html(c.data, c.content_type), c.expected) << c.name;
}

TEST(DecodeHtml, ReplacesEachMaximalInvalidPart) {
  struct Case {
    std::string data;
    std::string expected;
  };
  // A run of bytes that could still begin a valid character collapses into one mark, while a byte
  // that cannot continue it starts anew. 0xED allows 0x80 to 0x9F next, so 0xA0 breaks off and all
  // three surrogate bytes are replaced singly.
  const Case cases[] = {
      {"a\xE2\x82" "b", "a\uFFFD" "b"},          // truncated sequence: one replacement
      {"\xE2\x82", "\uFFFD"},                    // truncated at the end
      {"\xF0\x80", "\uFFFD\uFFFD"},              // 0x80 cannot follow 0xF0
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},    // encoded surrogate
      {"\xC0\xAF", "\uFFFD\uFFFD"},              // overlong
      {"\xF0\x9F\x98\x80\xFF", "\U0001F600\uFFFD"},
      {"\xF0\x9F\x98" "x", "\uFFFDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::replace_invalid(c.data), c.expected);
}

}  // namespace
}  // namespace quarrowind
