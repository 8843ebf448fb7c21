// quarrowind-seed-db DIR --feeds N --articles M
//
// Builds a large database for measurements in DIR/quarrowind.db, written only
// through the store's own operations: an import of N feeds in nested folders,
// one fetch result per feed carrying M articles in all (titles, dates spread
// over two years, some without a date, texts of varied length), fetch errors
// on a few feeds, and read and starred marks. The same arguments give the
// same data every time.
#include <algorithm>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/timestamp.h"
#include "store/store.h"

namespace {

using namespace quarrowind;

constexpr const char* USAGE = "Aufruf: quarrowind-seed-db VERZEICHNIS --feeds N --articles M\n";

// The order and length of these four lists shape the generated data: pick() draws an index from
// the list's size, so adding or moving a word changes what the same arguments produce.
const std::vector<std::string_view> TOPICS = {"Technik", "Politik", "Wissenschaft", "Kultur", "Sport",
                                               "Wirtschaft", "Reisen", "Küche", "Ärzteblatt", "Blogs"};
const std::vector<std::string_view> SUBTOPICS = {"Linux", "Europa", "Klima", "Film", "Fußball",
                                                  "Börse", "Alpen", "Backen", "Forschung", "Privat"};
const std::vector<std::string_view> FEED_WORDS = {"Tagesschau", "Heise", "Golem", "Netzpolitik", "Spektrum",
                                                  "Zeit", "Kicker", "Chefkoch", "Reiseblog", "Übermorgen",
                                                  "news", "Planet", "Journal", "Magazin", "Notizen"};
const std::vector<std::string_view> TITLE_WORDS = {
    "Neue",    "Studie",  "zeigt",     "Regierung", "plant",     "Reform",  "für",    "die",     "Energie",
    "Wende",   "Update",  "behebt",    "Lücke",     "im",        "Kernel",  "Klima",  "Gipfel",  "endet",
    "ohne",    "Einigung", "50%",      "mehr",      "Umsatz",    "Trainer", "verlässt", "Verein", "Rezept",
    "Apfel",   "Kuchen",  "Übersicht", "der",       "Woche",     "Wanderung", "durch", "Alpen",  "Interview",
    "mit",     "Forscherin", "Rust",   "C++",       "Release",   "2.0",     "Markt",  "fällt",   "steigt"};

struct Options {
  std::filesystem::path dir;
  // Zero stands for "not given"; parse_options insists on more, because main divides the articles
  // by this number. The article count may stay 0.
  long feeds = 0;
  long articles = 0;
};

// Accepts a number only if strtol reads the text to its end: "12x" fails because end stops at the
// x. out is overwritten even when the result is false.
bool parse_count(const char* text, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end && *end == '\0' && out >= 0;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The bound check keeps argv[++i] inside the array. A trailing --feeds without a value skips
    // this branch, is kept out of the next by its dashes, and is refused by the last.
    if ((arg == "--feeds" || arg == "--articles") && i + 1 < argc) {
      if (!parse_count(argv[++i], arg == "--feeds" ? options.feeds : options.articles)) return false;
    } else if (!arg.starts_with("--") && options.dir.empty()) {
      // The first plain word becomes the directory; a second one finds dir filled and is refused.
      options.dir = arg;
    } else {
      return false;
    }
  }
  return !options.dir.empty() && options.feeds > 0;
}

// Writes both numbers as 32 zero-padded hex digits, 64 characters plus the terminator. key_for(1,
// 255) is 31 zeros and a 1, then 30 zeros and ff, so different pairs give different keys.
std::string key_for(std::uint64_t feed, std::uint64_t n) {
  char text[65];
  std::snprintf(text, sizeof text, "%032llx%032llx", static_cast<unsigned long long>(feed),
                static_cast<unsigned long long>(n));
  return text;
}

// All random choices draw from one engine, and each draw moves it on. Adding, removing or
// reordering a call in main therefore changes every value drawn after it.
class Generator {
 public:
  template <typename T>
  const T& pick(const std::vector<T>& list) {
    // The distribution includes both ends, hence size() - 1; the list must not be empty, or the
    // subtraction wraps around.
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random_)];
  }
  // Both bounds can be drawn, and low must not exceed high.
  long between(long low, long high) { return std::uniform_int_distribution<long>(low, high)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

  std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i) text += ' ';
      text += pick(TITLE_WORDS);
    }
    return text;
  }

  // Joins one to six paragraphs of 8 to 60 words with a blank line between them; each ends with a
  // full stop.
  std::string paragraphs() {
    std::string text;
    const long count = between(1, 6);
    for (long p = 0; p < count; ++p) {
      if (p) text += "\n\n";
      text += words(static_cast<int>(between(8, 60)));
      text += '.';
    }
    return text;
  }

 private:
  // The fixed seed makes the engine start from the same state in every run.
  std::mt19937_64 random_{20240501};
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::cerr << USAGE;
    return 2;
  }
  try {
    // Opened inside the try block, so a failure here ends with a message and status 1, while a
    // usage error has already returned 2.
    Store store(options.dir / "quarrowind.db");
    Generator gen;

    std::vector<Subscription> subscriptions;
    subscriptions.reserve(static_cast<std::size_t>(options.feeds));
    for (long i = 0; i < options.feeds; ++i) {
      Subscription feed;
      feed.url = "https://feed" + std::to_string(i) + ".example.org/feed.xml";
      // The picked words repeat across feeds; the number at the end keeps the titles distinct.
      feed.title = std::string(gen.pick(FEED_WORDS)) + " " + std::string(gen.pick(SUBTOPICS)) + " " +
                   std::to_string(i);
      feed.site_url = gen.chance(0.8) ? "https://feed" + std::to_string(i) + ".example.org/" : "";
      // About one feed in ten stays without a folder. Of the others, half get a topic alone and
      // half a path such as "Technik / Linux".
      if (!gen.chance(0.1)) {
        const std::string topic(gen.pick(TOPICS));
        feed.folders.push_back(gen.chance(0.5) ? topic : topic + " / " + std::string(gen.pick(SUBTOPICS)));
        if (gen.chance(0.15)) {
          const std::string second(gen.pick(TOPICS));
          // A second folder equal to the first is dropped. The comparison uses the whole path, so
          // "Technik" can still join "Technik / Linux".
          if (second != feed.folders.front()) feed.folders.push_back(second);
        }
      }
      subscriptions.push_back(std::move(feed));
    }
    const auto imported = store.import_subscriptions(subscriptions);
    std::cout << imported.feed_ids.size() << " Feeds in " << imported.folder_count << " Ordnern importiert"
              << std::endl;

    // Read once, so that all article dates count back from the same instant.
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    constexpr long TWO_YEARS = 2L * 365 * 24 * 3600;
    long written = 0;
    for (std::size_t f = 0; f < imported.feed_ids.size(); ++f) {
      // The remainder goes to the first feeds, one article each: 10 articles over 3 feeds give 4,
      // 3 and 3.
      const long share = options.articles / options.feeds + (static_cast<long>(f) < options.articles % options.feeds);
      FetchResult result;
      result.feed_id = imported.feed_ids[f];
      result.etag = "\"" + key_for(f, 0).substr(48) + "\"";
      // feed_ids and subscriptions are read with the same index, so this relies on the import
      // returning the ids in the order of its input.
      result.parsed.title = subscriptions[f].title;
      result.parsed.site_url = subscriptions[f].site_url;
      for (long n = 0; n < share; ++n) {
        ArticleItem item;
        item.key = key_for(f, static_cast<std::uint64_t>(n));
        item.title = gen.words(static_cast<int>(gen.between(3, 10)));
        item.link = "https://feed" + std::to_string(f) + ".example.org/artikel/" + std::to_string(n);
        if (!gen.chance(0.05)) item.published = format_utc(now - std::chrono::seconds(gen.between(0, TWO_YEARS)));
        // About a third of the texts are a single run of 5 to 20 words, the rest are full
        // paragraphs.
        item.content = gen.chance(0.3) ? gen.words(static_cast<int>(gen.between(5, 20))) : gen.paragraphs();
        result.parsed.items.push_back(std::move(item));
      }
      store.save_fetch(result);
      // The error is saved after the fetch, so a feed with an error also had a result stored
      // before it.
      if (gen.chance(0.05)) store.save_error(result.feed_id, "Der Server antwortete mit dem Status 503.");
      written += share;
    }
    std::cout << written << " Artikel gespeichert" << std::endl;

    // Most feeds read completely, a few unread ones left in every view.
    long marked = 0;
    for (std::size_t f = 0; f < imported.feed_ids.size(); ++f) {
      // Feeds 0, 3, 6 and so on keep their articles unread; with 10 feeds that leaves four.
      if (f % 3 == 0) continue;
      ArticleFilter filter;
      filter.feed = {true, imported.feed_ids[f]};
      marked += store.mark_read(filter);
    }
    // One article in a hundred, at most 2000: 50,000 articles give 500, a million gives 2000.
    // Fewer than 100 give 0, and the loop below does not run.
    const long starred_wanted = std::min<long>(written / 100, 2000);
    long starred = 0;
    const ArticleChange star{std::nullopt, true};
    for (long i = 0; i < starred_wanted && written > 0; ++i) {
      try {
        // Ids are drawn on the assumption that they run from 1 to about written. If the store has
        // no such article, the draw is passed over without a replacement, so starred can end below
        // starred_wanted.
        store.update_article(gen.between(1, written), star);
        ++starred;
      } catch (const NotFoundError&) {
      }
    }
    std::cout << marked << " Artikel gelesen, " << starred << " markiert" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "Fehler: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
