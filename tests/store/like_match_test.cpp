// The store's own LIKE matchers against the engine: every case is asked of
// both, so the table proves them equal rather than restating either.
#include <gtest/gtest.h>

#include <random>

#include <string>
#include <vector>

#include "base/constants.h"
#include "base/ascii.h"
#include "listed_by_rules.h"
#include "store/like_match.h"
#include "store_fixture.h"

namespace quarrowind {
namespace {

using namespace std::string_literals;

class LikeMatchTest : public testing::StoreTest {
 protected:
  // The engine's answer for one text bound as TEXT.
  bool engine(const std::string& sql, std::string_view text, std::string_view pattern = {}) {
    return store.read([&](Connection& c) {
      Statement s = c.prepare(sql);
      s.bind(1, text);
      if (!pattern.empty()) s.bind(2, pattern);
      s.step();
      return s.integer(0) != 0;
    });
  }
};

// A text of exactly n bytes: filler with `part` at `at` bytes from the start.
std::string sized_text(std::size_t n, const std::string& part, std::size_t at) {
  std::string text(n, 'x');
  for (std::size_t i = 0; i < n; i += 61) text[i] = '\n';
  text.replace(at, part.size(), part);
  return text;
}

TEST_F(LikeMatchTest, DeliveryNoticeAsTheEngineSelectsIt) {
  const std::string notice = "Delivered by PolitePol";
  const std::size_t limit = MAX_ARTICLE_BYTES;
  const std::vector<std::string> texts = {
      "",
      notice,
      "Text\n\n" + notice + "\n",
      "DELIVERED BY POLITEPOL",
      "delivered by politep",
      "dElIvErEd bY pOlItEp und mehr",
      "delivered by polite",                  // one letter short
      "delivered  by politepol",              // two spaces
      "delivered by  politepol",
      "delivered\tby politepol",
      "delivered by\npolitepol",              // split across a line
      "delivered\nby politepol",
      "DELİVERED BY POLİTEPOL",               // dotted capital I is no ASCII letter
      "delıvered by polıtepol",               // nor the dotless small one
      "délivered by politepol",
      "Ðelivered by politepol",
      "ddelivered by politepoll",
      "deliverdelivered by politep",
      "\xc3" "delivered by politep",         // a lead byte without its continuation
      "\xe2\x80" "delivered by politep",
      "delivered by polite\xcc\x81p",        // a combining accent inside the phrase
      "\xff\xfe delivered by politep",
      "vor\0delivered by politep"s,           // after a NUL byte the engine reads nothing
      "delivered by politep\0danach"s,
      "delivered by pol\0itep"s,
      sized_text(limit, notice, limit - notice.size()),
      sized_text(limit, notice, 0),
      sized_text(limit, "delivered by politep", limit / 2),
      sized_text(limit, "delivered by  politep", limit - 21),
      sized_text(limit, "delivered by politeq", limit - 20),
      sized_text(limit, "delivered by\npolitep", limit / 3),
  };
  for (const std::string& text : texts) {
    const bool expected = engine("SELECT lower(?1) LIKE '%delivered by politep%'", text);
    EXPECT_EQ(detail::has_delivery_notice(text), expected) << "text of " << text.size() << " bytes: " << text.substr(0, 60);
    EXPECT_EQ(engine("SELECT quarrowind_notice(?1)", text), expected) << text.substr(0, 60);
  }
}

TEST_F(LikeMatchTest, TitleSearchAsTheEngineMatchesIt) {
  const std::vector<std::string> searches = {
      "kernel", "KERNEL", "Kernel-Update", "übersicht", "Übersicht", "ÜBERSICHT", "50%", "a_b", "\\", "%", "_",
      "ß", "SS", "İ", "i", "ǅ", "  ", " ", "e", "\xef\xbf\xbd", "\xc3", "x\xc3\xa4", "\xed\xa0\x80",
      "\xc1\x81", "\xef\xbf\xbe", "\x80", "Straße  mit",
  };
  const std::vector<std::string> titles = {
      "",
      "Kernel-Update behebt Lücke",
      "KERNEL panic",
      "Übersicht der Woche",
      "übersicht klein",
      "50% mehr Umsatz",
      "50 Prozent",
      "a_b test",
      "axb test",
      "Pfad C:\\temp",
      "Straße  mit  Abstand",
      "STRASSE İstanbul ǅ ǆ Ǆ",
      "\xc3" "x",               // a lead byte without its continuation
      "x\xc3\xa4\xa4",          // a letter with one continuation byte too many
      "\xed\xa0\x80 Surrogat",  // an encoded surrogate reads as U+FFFD
      "\xc1\x81 zu lang",       // an overlong A reads as U+FFFD, not as A
      "\xef\xbf\xbe",           // U+FFFE reads as U+FFFD
      "\xef\xbf\xbd echt",
      "\x80\x80 lose",
      "\xf8\x88\x80\x80\x80 fünf Bytes",
      "Kern\0el"s,
      "\0kernel"s,
  };
  for (const std::string& search : searches) {
    const detail::LikeSearch matcher(search);
    for (const std::string& title : titles) {
      const bool expected = engine("SELECT ?1 LIKE ?2 ESCAPE '\\'", title, testing::pattern_by_rules(search));
      EXPECT_EQ(matcher.matches(title), expected) << "search '" << search << "' in '" << title << "'";
      // The same title, known to be unclean, takes the slow path.
      EXPECT_EQ(matcher.matches(title, false), expected) << "search '" << search << "' in '" << title << "'";
    }
  }
}

// find() walks many titles laid end to end, sixteen places at a time: every
// place it reports, and the first one, agree with a plain byte-by-byte
// search, at block edges, for letters in either case, for bytes that only
// look like a letter with bit 0x20 set ('@' and '`', '[' and '{'), and for
// needles of one byte.
TEST(LikeSearchFind, FindsEachPlaceAsAPlainSearch) {
  const auto plain = [](std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
      std::size_t i = 0;
      while (i < needle.size() && ascii::to_lower(text[at + i]) == ascii::to_lower(needle[i])) ++i;
      if (i == needle.size()) return at;
    }
    return std::string::npos;
  };
  const std::vector<std::string> needles = {"kernel", "K", "`", "@", "[x", "50%", "a_b", "übersicht", "zz", "E e"};
  const std::string alphabet = "kKeErRnNlL`@[{x50%_abüÜ \xc3\xbc";
  std::mt19937 random(42);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 90);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    if (round % 3 == 0) text.insert(random() % (text.size() + 1), round % 2 ? "KERNEL" : "kErNeL");
    for (const std::string& needle : needles) {
      const detail::LikeSearch search(needle);
      for (std::size_t from = 0; from <= text.size(); from += 1 + random() % 17) {
        EXPECT_EQ(search.find(text, from), plain(text, needle, from))
            << "'" << needle << "' in '" << text << "' from " << from;
      }
    }
  }
}

TEST(CleanUtf8, TellsWellFormedTextFromTheRest) {
  EXPECT_TRUE(detail::is_clean_utf8(""));
  EXPECT_TRUE(detail::is_clean_utf8("Übersicht ǅ 😀 \xef\xbf\xbd"));
  for (const std::string text : {"\xc3", "\xc1\x81", "\xed\xa0\x80", "\xef\xbf\xbe", "\xef\xbf\xbf", "\x80",
                                 "\xc3\xa4\xa4", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80"}) {
    EXPECT_FALSE(detail::is_clean_utf8(text)) << text;
  }
}

}  // namespace
}  // namespace quarrowind
